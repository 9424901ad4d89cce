/*
 * `write` keeps and echoes each record under the mutex, then calls the observer after releasing
 * it. Every query scans the kept records by exact message match. Settings (echo, keeping,
 * observer) can change from any thread between writes.
 */
#include "platform/sim/SimLog.h"

#include <iostream>

namespace orvane::platform::sim {

void SimLog::write(const LogRecord& record) {
    // The observer is copied under the lock and called after release, so it can call back into the
    // log without deadlocking.
    std::function<void(const LogRecord&)> observer;
    {
        std::lock_guard lock(mutex_);
        if (keeping_)
            records_.push_back(record);
        if (echo_)
            std::cerr << "[" << record.subsystem << ":" << record.category << "] " << record.text(true) << "\n";
        observer = observer_;
    }
    if (observer)
        observer(record);
}

void SimLog::setKeeping(bool keeping) {
    std::lock_guard lock(mutex_);
    keeping_ = keeping;
}

void SimLog::setObserver(std::function<void(const LogRecord&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Returns a copy, so callers never see later writes change it.
std::vector<LogRecord> SimLog::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> SimLog::lines(bool redactPrivate) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    result.reserve(records_.size());
    for (const auto& record : records_)
        result.push_back(record.text(redactPrivate));
    return result;
}

std::vector<LogRecord> SimLog::withMessage(std::string_view message) const {
    std::lock_guard lock(mutex_);
    std::vector<LogRecord> result;
    for (const auto& record : records_)
        if (record.message == message)
            result.push_back(record);
    return result;
}

std::size_t SimLog::count(std::string_view message) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& record : records_)
        n += record.message == message ? 1 : 0;
    return n;
}

std::optional<LogRecord> SimLog::last(std::string_view message) const {
    std::lock_guard lock(mutex_);
    // Scans backwards so the most recent match is returned.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it)
        if (it->message == message)
            return *it;
    return std::nullopt;
}

// Only records are dropped; echo, keeping and observer settings stay.
void SimLog::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void SimLog::setEcho(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

} // namespace orvane::platform::sim
