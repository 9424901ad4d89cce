#pragma once

#include "platform/Log.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class PreferencesSuite;
}

// Persistent counts of memory events in the channel defaults, and the flag that makes the next launch show the
// memory-recovery notice after a controlled exit. Main thread.
class MemorySafetyEventLedger {
public:
    enum class Event { warning, critical, hardLimit, controlledExit, monitorFailure };

    static constexpr std::string_view kKeyPrefix = "Tavrin.memorySafety.v1.";
    static constexpr std::string_view kRecoveryNoticePendingKey = "Tavrin.memorySafety.v1.recoveryNoticePending";

    // `logger` reports preference writes that fail: a count that cannot be stored must not vanish without a trace.
    MemorySafetyEventLedger(std::shared_ptr<platform::PreferencesSuite> defaults, platform::Logger logger);

    // Adds one to the event's count (saturating at the largest signed 64-bit value); a controlled exit also raises
    // the recovery-notice flag.
    void record(Event event);
    // The stored count; an absent or non-integer value reads as 0.
    std::int64_t count(Event event) const;

    static std::string_view keyName(Event event);
    static std::string key(Event event);

private:
    std::shared_ptr<platform::PreferencesSuite> defaults_;
    platform::Logger logger_;
};

} // namespace orvane
