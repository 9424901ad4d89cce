#pragma once

// The application as a black box: one run of the real executable with a private home, configuration, data and runtime
// folder under `home`, its standard error captured (and its standard output, kept apart). Killed when the object goes.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

class OrvaneProcess {
public:
    // The configuration folder (XDG_CONFIG_HOME) of a run with this home.
    static std::filesystem::path configFolder(const std::filesystem::path& home) { return home / "config"; }
    // Waits until the launch trace of a run with this home has `count` lines about putting a window on screen (two
    // per window shown: before and after); false once the limit passed first.
    static bool waitForShownWindows(const std::filesystem::path& home, std::size_t count,
                                    std::chrono::milliseconds limit = std::chrono::seconds(60));

    // `extraEnvironment` adds variables ("NAME=value") to the few the run gets (the sanitizers' options are passed on).
    explicit OrvaneProcess(const std::filesystem::path& home, std::vector<std::string> extraEnvironment = {});
    ~OrvaneProcess();
    OrvaneProcess(const OrvaneProcess&) = delete;
    OrvaneProcess& operator=(const OrvaneProcess&) = delete;

    // Reads standard error until `text` appears or the output ends; bounded so a hung process fails the test.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The exit status once the process ends (the output is read to its end first).
    int waitForExit();
    // The same, or none when the process still runs once `limit` has passed (it is killed when the object goes).
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

    void signal(int number);
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }
    // Everything written to standard output; call once the process has ended.
    std::string standardOutput();

private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    int stdoutEnd_ = -1;
    std::string output_;
};

} // namespace orvane::testsupport
