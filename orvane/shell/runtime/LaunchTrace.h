#pragma once

#include "concurrency/Clocks.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class FileSystem;
}

// The launch trace: one line per launch step, window operation and a few session events, in a plain file of the
// user's private temporary folder, independent of the log. A line carries only an allow-listed event word and the
// allow-listed key=value tokens of its message, so titles, paths and free text never reach the file. Writing is
// best effort by design: every failure drops the line, and a writer that finds the file locked by another drops its
// line instead of waiting. Callable from any thread.
class LaunchTrace {
public:
    static constexpr std::string_view kFileName = "orvane-launch-trace.log";
    static constexpr std::size_t kMaximumLineBytes = 4'096;
    static constexpr std::size_t kMaximumFileBytes = 262'144;
    static constexpr std::string_view kRedactedEventWord = "redacted_unknown";
    // The launch path's own event words, and the runtime's construction, whose start and end bracket the services'
    // own lines.
    static const std::array<std::string_view, 19> launchTraceEventWords;
    // A word that may follow an allowed event word directly and is kept with it ("OrvaneRuntime.init started").
    static const std::array<std::string_view, 2> launchTraceStepWords;

    // Lines go to `file`.
    LaunchTrace(std::filesystem::path file, const concurrency::Clocks& clocks);
    // Lines go to the file in the user's private temporary folder, found at the first line (so that making the trace
    // touches no disk); when that folder is refused every line is dropped.
    LaunchTrace(const platform::FileSystem& fileSystem, const concurrency::Clocks& clocks);
    LaunchTrace(const LaunchTrace&) = delete;
    LaunchTrace& operator=(const LaunchTrace&) = delete;

    // None while the folder is refused.
    std::optional<std::filesystem::path> file() const;

    // Never fails visibly.
    void append(std::string_view message) const;

    // The first white-space separated word with ":" trimmed at both ends when it is allowed, else the redacted word.
    static std::string_view eventWord(std::string_view message);
    // "[2026-12-12T16:45:02Z] word [step] key=value\n".
    static std::string formatLine(std::string_view message, concurrency::WallInstant now);
    // Appends encoded bytes; true only when every byte was written.
    static bool appendLine(std::string_view data, const std::filesystem::path& file);

private:
    const platform::FileSystem* fileSystem_ = nullptr;
    const concurrency::Clocks& clocks_;
    mutable std::once_flag resolved_;
    mutable std::optional<std::filesystem::path> file_;
};

} // namespace orvane
