/*
 * Gives a Linux process its identity, Info values, start time, environment and output streams.
 * Info values are read once, at construction, from a JSON file whose path comes from
 * /proc/self/exe or from the caller; the file's contents land in info_, and a failure's reason
 * lands in infoError_. The start time is worked out from /proc/self/stat and the boot clock.
 * Writes to both standard streams share one mutex, so a text written through this object is never
 * interleaved with another written through it.
 */
#include "platform/linux/LinuxProcess.h"

#include "platform/linux/AtomicFileWriter.h"
#include "platform/linux/JsonPropertyCodec.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace orvane::platform::linux_host {

namespace {

// Info files above 1 MiB are not read.
constexpr std::size_t kMaximumInfoBytes = 1u << 20;
constexpr std::size_t kMaximumStatBytes = 4096;
// Fields of /proc/self/stat count from 1; the start time, in clock ticks after boot, is the 22nd.
constexpr int kStartTimeField = 22;

std::optional<unsigned long long> startTicksAfterBoot() {
    auto stat = readRegularFile("/proc/self/stat", kMaximumStatBytes);
    if (!stat)
        return std::nullopt;
    // The command name (field 2) may hold spaces and parentheses: the fields after it start past the last ')'.
    auto close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(*stat).substr(close + 1);
    // Counting starts at 3 because the text after the last ')' begins with field 3, the state.
    for (int field = 3; !rest.empty(); ++field) {
        // Drops the spaces before the field; min keeps npos, on an all-space rest, from running
        // past the end.
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        auto end = std::min(rest.find(' '), rest.size());
        if (field == kStartTimeField) {
            unsigned long long ticks = 0;
            auto [at, error] = std::from_chars(rest.data(), rest.data() + end, ticks);
            // Rejects a field that is not wholly digits, so a value such as "12x" gives none
            // rather than 12.
            if (error != std::errc() || at != rest.data() + end)
                return std::nullopt;
            return ticks;
        }
        rest.remove_prefix(end);
    }
    // Fewer than 22 fields gives none.
    return std::nullopt;
}

// Loops over partial writes and retries when a signal interrupts one; it stops silently on any
// other error or on a write of zero bytes, leaving the remaining text unwritten.
void writeWholeText(int fd, std::string_view text) {
    while (!text.empty()) {
        auto n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

std::filesystem::path LinuxProcess::currentExecutable() {
    char buffer[PATH_MAX];
    // readlink does not end the text with a NUL, so only the n bytes it returns are used; it gives
    // an empty path when the link cannot be read.
    auto n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
}

LinuxProcess::LinuxProcess() : executable_(currentExecutable()) {
    loadInfo(executable_.string() + ".info.json");
}

LinuxProcess::LinuxProcess(std::filesystem::path infoFile) : executable_(currentExecutable()) {
    loadInfo(infoFile);
}

void LinuxProcess::loadInfo(const std::filesystem::path& file) {
    auto content = readRegularFile(file, kMaximumInfoBytes);
    if (!content) {
        infoError_ = file.string() + ": " + std::strerror(content.error());
        return;
    }
    // Parsing without exceptions turns bad JSON into a discarded value, which is then reported
    // like a non-object, and info_ stays empty.
    auto json = nlohmann::json::parse(*content, nullptr, false);
    auto value = json.is_discarded() ? std::nullopt : propertyFromPlainJson(json);
    if (!value || !value->asDictionary()) {
        infoError_ = file.string() + ": not a JSON object of Info values";
        return;
    }
    info_ = *value->asDictionary();
}

std::optional<std::string> LinuxProcess::bundleIdentifier() const {
    auto it = info_.find("CFBundleIdentifier");
    // A key whose value is not a string counts as no identifier.
    if (it == info_.end() || !it->second.asString())
        return std::nullopt;
    return *it->second.asString();
}

std::optional<PropertyValue> LinuxProcess::infoValue(std::string_view key) const {
    auto it = info_.find(key);
    if (it == info_.end())
        return std::nullopt;
    return it->second;
}

// The age of the process on the boot clock, taken from now on the wall clock. The boot time /proc/stat gives is
// rounded to whole seconds; this way only the tick of the start time is lost, which makes the result slightly early,
// never late.
std::optional<std::chrono::system_clock::time_point> LinuxProcess::currentStartTime() {
    auto ticks = startTicksAfterBoot();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    struct timespec boot {};
    if (!ticks || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return std::nullopt;
    const auto now = std::chrono::system_clock::now();
    // Example: boot clock 1000.5 s and 5000 start ticks at 100 ticks per second give a start 50 s
    // after boot and an age of 950.5 s, so the result is now minus 950.5 s.
    const auto sinceBoot = std::chrono::seconds(boot.tv_sec) + std::chrono::nanoseconds(boot.tv_nsec);
    const auto startedAfterBoot = std::chrono::duration<double>(static_cast<double>(*ticks) / ticksPerSecond);
    const auto age = sinceBoot - std::chrono::duration_cast<std::chrono::nanoseconds>(startedAfterBoot);
    return now - std::chrono::duration_cast<std::chrono::system_clock::duration>(age);
}

int LinuxProcess::processId() const {
    return static_cast<int>(::getpid());
}

std::string LinuxProcess::kernelRelease() const {
    struct ::utsname names {};
    return ::uname(&names) == 0 ? std::string(names.release) : std::string();
}

std::filesystem::path LinuxProcess::homeDirectory() const {
    // HOME is used only when it is an absolute path; otherwise the password database is asked, and
    // "/" is the last resort.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::optional<std::string> LinuxProcess::environmentValue(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::map<std::string, std::string> LinuxProcess::environment() const {
    std::map<std::string, std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        // Entries without '=' are skipped; a value may itself hold '=', since only the first one
        // splits. When a name appears twice, emplace keeps the first.
        if (equals == std::string_view::npos)
            continue;
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

void LinuxProcess::writeStandardOutput(std::string_view text) {
    std::lock_guard lock(outputMutex_);
    writeWholeText(STDOUT_FILENO, text);
}

void LinuxProcess::writeStandardError(std::string_view text) {
    std::lock_guard lock(outputMutex_);
    writeWholeText(STDERR_FILENO, text);
}

void LinuxProcess::exit(int status) {
    // Runs atexit handlers and flushes stdio before ending the process, unlike exitImmediately,
    // which ends it at once with ::_exit.
    std::exit(status);
}

void LinuxProcess::exitImmediately(int status) {
    ::_exit(status);
}

} // namespace orvane::platform::linux_host
