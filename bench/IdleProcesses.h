#pragma once

// What the idle benchmarks share (bench/IdleMemoryBench.cpp, bench/IdleWakeUpsBench.cpp): the application started as a
// user's session starts it, with its folders in a temporary home, and what /proc says of a process.
#include "tests/support/TemporaryDirectory.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::bench {

// The application has launched once its memory supervisor has bound it; the baseline program once its window's first
// frame is on screen.
inline constexpr const char* kApplicationReady = "memory_supervisor_bind_accepted";
inline constexpr const char* kMinimalProgramReady = "window_shown";
// What launching started (the first settings read, the helper's first sample) is over within this.
inline constexpr std::chrono::seconds kSettling{5};

// One program measured: started with its outputs in files of a folder of its own, stopped when the object goes.
class MeasuredProgram {
public:
    MeasuredProgram(const std::filesystem::path& program, std::vector<std::string> environment,
                    const std::filesystem::path& folder);
    ~MeasuredProgram();
    MeasuredProgram(const MeasuredProgram&) = delete;
    MeasuredProgram& operator=(const MeasuredProgram&) = delete;

    pid_t pid() const { return pid_; }

    // Waits (a minute at most) until `text` appears in its output or errors; the reason when it does not.
    [[nodiscard]] std::optional<std::string> waitFor(const std::string& text) const;

private:
    std::string printed() const;

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string problem_;
};

// The application started in a home of its own, headless (empty `display`) or on the display; ready once it has
// launched and bound its helper.
class IdleApplication {
public:
    // The application launched, or the reason it did not.
    [[nodiscard]] static std::optional<std::string> start(const std::string& display,
                                                          std::optional<IdleApplication>& started);

    pid_t pid() const { return program_->pid(); }
    // The memory-supervisor helper it started; none if it is not running.
    std::optional<pid_t> helperPid() const;

    // Stops the application, then reaps its helper (which ends with it).
    ~IdleApplication();
    IdleApplication(IdleApplication&&) = default;
    IdleApplication& operator=(IdleApplication&&) = delete;

private:
    IdleApplication() = default;
    std::unique_ptr<testsupport::TemporaryDirectory> home_;
    std::unique_ptr<MeasuredProgram> program_;
};

// The environment a user's session gives a program, with its folders inside `home`; `display` empty for none.
std::vector<std::string> sessionEnvironment(const std::filesystem::path& home, const std::string& display);

// A program built beside the benchmarks.
std::filesystem::path besideTheBenchmarks(const char* name);

// VmRSS of the process in MiB; none once it has ended.
std::optional<double> residentMegabytesOf(pid_t pid);
// The median resident set over a few seconds of sampling; none when the process ended meanwhile.
std::optional<double> medianResidentMegabytes(pid_t pid);

// Whether any Qt library is mapped into the process.
bool mapsQt(pid_t pid);

// Where a process's resident set lies, in MiB, from its /proc smaps: for whoever hunts the memory an idle figure is
// over. File-backed pages count as soon as the kernel maps them, and it maps a file's cached pages in blocks around
// each page touched: code spread thinly over a large file costs most of its size.
struct ResidentBreakdown {
    double executable = 0;     // the program's own file
    double qt = 0;             // Qt's libraries and the Qt host module
    double otherLibraries = 0; // every other shared library
    double heapAndStacks = 0;  // anonymous memory: the heaps, malloc's arenas, the threads' stacks
    double other = 0;          // everything else (shared memory, fonts, locale data)
    int threads = 0;
};
// None once the process has ended.
std::optional<ResidentBreakdown> residentBreakdownOf(pid_t pid);

// How often the process's threads have gone to sleep so far (the voluntary context switches of all its threads); each
// is followed by a wake-up. None once it has ended.
std::optional<long long> sleepsSoFar(pid_t pid);

// The voluntary context switches of each thread of the process, by "name (tid)": which thread wakes.
std::vector<std::pair<std::string, long long>> sleepsByThread(pid_t pid);

// A benchmark's label: whether its targets are met.
inline const char* targetsVerdict(bool met) {
    return met ? "targets met" : "OVER TARGET";
}

} // namespace orvane::bench
