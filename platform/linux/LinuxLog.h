#pragma once

#include "platform/Log.h"

#include <functional>
#include <mutex>
#include <string>

namespace orvane::platform::linux_host {

// The log on Linux: one line per record on standard error, private values shown as "<private>":
//     2026-12-12T16:45:02.123Z notice [com.varnel.dictation:injection] transport_safety_gate bundle=… verdict=<private>
class LinuxLog final : public Log {
public:
    using Sink = std::function<void(std::string_view line)>;

    // Records below `minimum` are dropped. The sink defaults to standard error.
    explicit LinuxLog(LogLevel minimum = LogLevel::info, Sink sink = {});

    void write(const LogRecord& record) override;

    static std::string formatLine(const LogRecord& record, std::chrono::system_clock::time_point at);

private:
    LogLevel minimum_;
    Sink sink_;
    std::mutex mutex_;
};

} // namespace orvane::platform::linux_host
