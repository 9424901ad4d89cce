/*
 * Writes log records as single text lines. write drops records below the minimum level, formats
 * the rest without the lock, then hands each line to the sink under mutex_ so two threads never
 * call the sink at once. formatLine joins a UTC timestamp with milliseconds, the level name,
 * subsystem and category, then the record text with control characters escaped.
 */
#include "platform/linux/LinuxLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

// A partial write continues with the rest; an error other than EINTR silently drops the remainder.
void writeToStandardError(std::string_view line) {
    while (!line.empty()) {
        auto n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Control characters would let a logged value forge extra lines; they are written escaped.
void appendEscaped(std::string& out, std::string_view text) {
    // Bytes 0x80 and above pass unchanged; a tab becomes \x09, DEL \x7f.
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else
            out += static_cast<char>(c);
    }
}

} // namespace

// An empty sink is replaced, so write never calls an empty std::function.
LinuxLog::LinuxLog(LogLevel minimum, Sink sink) : minimum_(minimum), sink_(std::move(sink)) {
    if (!sink_)
        sink_ = writeToStandardError;
}

std::string LinuxLog::formatLine(const LogRecord& record, std::chrono::system_clock::time_point at) {
    auto seconds = std::chrono::system_clock::to_time_t(at);
    // Whole seconds come from to_time_t and the fraction from the epoch count modulo 1000, e.g.
    // 123456 ms gives .456.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    std::string line = stamp;
    line += ' ';
    line += logLevelName(record.level);
    line += " [";
    line += record.subsystem;
    line += ':';
    line += record.category;
    line += "] ";
    appendEscaped(line, record.text(true));
    line += '\n';
    return line;
}

void LinuxLog::write(const LogRecord& record) {
    if (record.level < minimum_)
        return;
    auto line = formatLine(record, std::chrono::system_clock::now());
    std::lock_guard lock(mutex_);
    sink_(line);
}

} // namespace orvane::platform::linux_host
