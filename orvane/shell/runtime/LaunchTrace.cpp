/*
 * Appends one redacted line per launch step to a trace file in the user's temporary folder. A
 * message is reduced to a UTC timestamp, an event word from a fixed list, an optional step word,
 * and the metadata the details parser extracts. Any event word not on the list becomes the
 * redaction word. appendLine writes the line only if the file passes ownership, type, link and
 * size checks and no other writer holds its lock. Any failure drops the line silently.
 */
#include "orvane/shell/runtime/LaunchTrace.h"

#include "orvane/diagnostics/trace/TraceDetailsParser.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// The same six characters as isspace in the "C" locale, without depending on the locale or on the
// sign of char.
bool isTraceSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips leading whitespace and returns the run of non-whitespace after it, so "  auth: done" gives
// "auth:". An empty or all-space message gives an empty view that still points into the message.
std::string_view firstWord(std::string_view message) {
    std::size_t start = 0;
    while (start < message.size() && isTraceSpace(message[start]))
        ++start;
    std::size_t end = start;
    while (end < message.size() && !isTraceSpace(message[end]))
        ++end;
    return message.substr(start, end - start);
}

std::string iso8601(concurrency::WallInstant now) {
    // Floors to whole seconds, so fractions are dropped; gmtime_r converts to UTC, which matches
    // the literal Z.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char buffer[32];
    // The 20-character result fits the buffer; if strftime fails it returns 0, and the timestamp
    // is empty.
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, length);
}

// Closes on every path out of appendLine.
class TraceDescriptor {
public:
    explicit TraceDescriptor(int fd) : fd_(fd) {}
    ~TraceDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TraceDescriptor(const TraceDescriptor&) = delete;
    TraceDescriptor& operator=(const TraceDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

// Only these words survive into the trace; a message whose first word is anything else is written
// with the redaction word.
const std::array<std::string_view, 19> LaunchTrace::launchTraceEventWords = {
    "ensureSingleInstance",
    "handleLaunchRedirectIfNeeded",
    "launchDisposition",
    "coordinator_init",
    "coordinator",
    "hotkey",
    "auth",
    "onboarding",
    "presentInitialSetupIfNeeded",
    "showStatusWindow",
    "showSettingsWindow",
    "showWindow",
    "applicationShouldHandleReopen",
    "debug",
    "secure_field_pre_record_blocked",
    "begin_session_aborted_hotkey_released",
    "short_hold_cancelled_after_start",
    "launch",
    "OrvaneRuntime.init",
};

// The step words kept after an allowed event word.
const std::array<std::string_view, 2> LaunchTrace::launchTraceStepWords = {"started", "finished"};

LaunchTrace::LaunchTrace(std::filesystem::path file, const concurrency::Clocks& clocks)
    : clocks_(clocks), file_(std::move(file)) {}

LaunchTrace::LaunchTrace(const platform::FileSystem& fileSystem, const concurrency::Clocks& clocks)
    : fileSystem_(&fileSystem), clocks_(clocks) {}

std::optional<std::filesystem::path> LaunchTrace::file() const {
    // Resolved once, on first use. A trace built with a path has no file system and keeps that
    // path. A missing temporary folder leaves the file none, and every append is then dropped.
    std::call_once(resolved_, [this] {
        if (!fileSystem_)
            return;
        if (auto folder = fileSystem_->userTemporaryDirectory())
            file_ = *folder / kFileName;
    });
    return file_;
}

std::string_view LaunchTrace::eventWord(std::string_view message) {
    std::string_view word = firstWord(message);
    // Colons are trimmed from both ends, so "::auth:" and "auth:" both match "auth".
    while (!word.empty() && word.front() == ':')
        word.remove_prefix(1);
    while (!word.empty() && word.back() == ':')
        word.remove_suffix(1);
    const auto allowed = std::find(launchTraceEventWords.begin(), launchTraceEventWords.end(), word);
    // The returned view points into the static table, never into the caller's message.
    return allowed == launchTraceEventWords.end() ? kRedactedEventWord : *allowed;
}

std::string LaunchTrace::formatLine(std::string_view message, concurrency::WallInstant now) {
    std::string line = "[" + iso8601(now) + "] ";
    const std::string_view event = eventWord(message);
    line += event;
    if (event != kRedactedEventWord) {
        const std::string_view first = firstWord(message);
        // `first` points into the message, so this offset gives the text after the first word: for
        // "auth: started x", rest is " started x" and step is "started".
        const std::string_view rest = message.substr(first.data() + first.size() - message.data());
        const std::string_view step = firstWord(rest);
        // A step is kept only when it is exactly "started" or "finished"; "auth finished:" keeps
        // no step, because colons are not trimmed here.
        if (std::find(launchTraceStepWords.begin(), launchTraceStepWords.end(), step) != launchTraceStepWords.end()) {
            line += ' ';
            line += step;
        }
    }
    // Metadata is taken from the whole message, whether or not its event word was allowed.
    const std::string metadata = operationalMetadataFromDetails(message);
    if (!metadata.empty()) {
        line += ' ';
        line += metadata;
    }
    line += '\n';
    return line;
}

void LaunchTrace::append(std::string_view message) const {
    // Without a file location the message is not even formatted.
    const auto target = file();
    if (!target)
        return;
    // Dropped lines are the design: the trace must never slow down or break a launch.
    (void)appendLine(formatLine(message, clocks_.wallNow()), *target);
}

bool LaunchTrace::appendLine(std::string_view data, const std::filesystem::path& file) {
    // An oversized line is refused before the file is opened.
    if (data.size() > kMaximumLineBytes)
        return false;
    TraceDescriptor descriptor(
        ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_APPEND | O_NOFOLLOW | O_CREAT | O_CLOEXEC, 0600));
    if (descriptor.get() < 0)
        return false;
    // Non-blocking exclusive lock: while another writer holds it, this line is dropped instead of
    // waiting.
    if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    struct ::stat status {};
    // The file must belong to the effective user and be a regular file with exactly one link, so a
    // hard link to another file is refused.
    if (::fstat(descriptor.get(), &status) != 0 || status.st_uid != ::geteuid() || !S_ISREG(status.st_mode) ||
        status.st_nlink != 1)
        return false;
    // A line that would take the file past kMaximumFileBytes is dropped; once the file is full,
    // every later line is dropped too.
    if (static_cast<std::size_t>(status.st_size) + data.size() > kMaximumFileBytes)
        return false;
    // Permissions are reset to owner-only on every write, including for a file that already
    // existed with wider ones.
    if (::fchmod(descriptor.get(), 0600) != 0)
        return false;
    const ssize_t written = ::write(descriptor.get(), data.data(), data.size());
    // A short write counts as failure, but the bytes written so far stay in the file.
    return written == static_cast<ssize_t>(data.size());
}

} // namespace orvane
