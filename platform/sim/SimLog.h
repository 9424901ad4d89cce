#pragma once

#include "platform/Log.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::sim {

// Records every line for assertions. Thread-safe.
class SimLog final : public Log {
public:
    void write(const LogRecord& record) override;

    std::vector<LogRecord> records() const;
    // Lines as the persistent log would show them (private values redacted) or in full.
    std::vector<std::string> lines(bool redactPrivate = true) const;
    // Records whose message equals `message` exactly.
    std::vector<LogRecord> withMessage(std::string_view message) const;
    std::size_t count(std::string_view message) const;
    bool contains(std::string_view message) const { return count(message) > 0; }
    std::optional<LogRecord> last(std::string_view message) const;
    void clear();

    // Also print each line (redacted) to stderr, for debugging a test.
    void setEcho(bool echo);
    // Turned off, no record is kept (echo and observer still see each one): a long run would otherwise grow with
    // every line it writes.
    void setKeeping(bool keeping);
    // Called with every record as it is written (outside the lock, on the writing thread); a benchmark stamps the
    // moment a line appears. Empty: nothing is called.
    void setObserver(std::function<void(const LogRecord&)> observer);

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    bool echo_ = false;
    bool keeping_ = true;
    std::function<void(const LogRecord&)> observer_;
};

} // namespace orvane::platform::sim
