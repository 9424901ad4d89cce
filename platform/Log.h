#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvane::platform {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

// Every interpolated value says whether it may appear in the persistent log. Private is the default: identifiers,
// counts, durations and error texts are private unless the line's owner marks them public.
enum class Privacy { privateValue, publicValue };

// One key=value pair of a log line. The value is kept as text; booleans as "true"/"false".
struct LogField {
    std::string key;
    std::string value;
    Privacy privacy = Privacy::privateValue;

    LogField(std::string_view k, std::string_view v, Privacy p = Privacy::privateValue)
        : key(k), value(v), privacy(p) {}
    LogField(std::string_view k, const std::string& v, Privacy p = Privacy::privateValue)
        : key(k), value(v), privacy(p) {}
    LogField(std::string_view k, const char* v, Privacy p = Privacy::privateValue)
        : key(k), value(v ? v : "(null)"), privacy(p) {}
    LogField(std::string_view k, bool v, Privacy p = Privacy::privateValue)
        : key(k), value(v ? "true" : "false"), privacy(p) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) LogField(std::string_view k, T v, Privacy p = Privacy::privateValue)
        : key(k), value(std::to_string(v)), privacy(p) {}
    template <std::floating_point T>
    LogField(std::string_view k, T v, Privacy p = Privacy::privateValue)
        : key(k), value(formatReal(static_cast<double>(v))), privacy(p) {}
    // An absent optional is written as "nil", as the platform's formatter prints a missing value.
    template <class T>
    LogField(std::string_view k, const std::optional<T>& v, Privacy p = Privacy::privateValue)
        : LogField(v ? LogField(k, *v, p) : LogField(k, std::string_view("nil"), p)) {}

    static std::string formatReal(double v);
    friend bool operator==(const LogField&, const LogField&) = default;
};

// A log line as handed to the log port: the message (an event name in snake case, maybe followed by a step word,
// or a free-text sentence) and its fields.
struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::notice;
    std::string message;
    std::vector<LogField> fields;

    // "message key=value key=value". With `redactPrivate`, private values read "<private>".
    std::string text(bool redactPrivate) const;
    // The value of a field by key, none when absent (the first one when a key repeats).
    std::optional<std::string> field(std::string_view key) const;
};

// The log port: the platform's unified log. Writing never fails visibly and may happen on any thread.
class Log {
public:
    virtual ~Log() = default;
    virtual void write(const LogRecord& record) = 0;
};

// A category logger: a cheap value bound to the log, a subsystem (the bundle identifier) and a category.
class Logger {
public:
    Logger(Log& log, std::string subsystem, std::string category)
        : log_(&log), subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void log(LogLevel level, std::string_view message, std::vector<LogField> fields) const;

    void debug(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::debug, message, fields);
    }
    void info(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::info, message, fields);
    }
    void notice(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::notice, message, fields);
    }
    void error(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::error, message, fields);
    }
    void fault(std::string_view message, std::initializer_list<LogField> fields = {}) const {
        log(LogLevel::fault, message, fields);
    }

private:
    Log* log_;
    std::string subsystem_;
    std::string category_;
};

} // namespace orvane::platform
