/*
 * Turns log values into text and builds the "message key=value" line with optional redaction;
 * Logger stamps each call with its subsystem and category and hands the record to the log port.
 */
#include "platform/Log.h"

#include <cmath>
#include <cstdio>

namespace orvane::platform {

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    // Fallback for a level value outside the enum.
    return "notice";
}

std::string LogField::formatReal(double v) {
    if (std::isnan(v))
        return "nan";
    // Spelled out here so the text does not depend on how the C library prints infinities.
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    char buffer[64];
    // %g keeps six significant digits: 0.1 gives "0.1", 1234567.0 gives "1.23457e+06".
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string LogRecord::text(bool redactPrivate) const {
    std::string line = message;
    for (const auto& f : fields) {
        line += ' ';
        line += f.key;
        line += '=';
        // Message "open" with a private field id=7 gives "open id=<private>" when redacting, "open
        // id=7" otherwise.
        line += (redactPrivate && f.privacy == Privacy::privateValue) ? std::string("<private>") : f.value;
    }
    return line;
}

std::optional<std::string> LogRecord::field(std::string_view key) const {
    for (const auto& f : fields)
        if (f.key == key)
            return f.value;
    return std::nullopt;
}

void Logger::log(LogLevel level, std::string_view message, std::vector<LogField> fields) const {
    log_->write(LogRecord{subsystem_, category_, level, std::string(message), std::move(fields)});
}

} // namespace orvane::platform
