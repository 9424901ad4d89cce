/*
 * Keeps per-event counters and the recovery-notice flag in a preferences suite, each under the
 * fixed prefix plus the event's name. record reads the current value through count, writes it back
 * one higher, and logs a failed write instead of throwing.
 */
#include "orvane/shell/memory/MemorySafetyEventLedger.h"

#include "platform/Preferences.h"

#include <limits>

namespace orvane {

MemorySafetyEventLedger::MemorySafetyEventLedger(std::shared_ptr<platform::PreferencesSuite> defaults,
                                                 platform::Logger logger)
    : defaults_(std::move(defaults)), logger_(std::move(logger)) {}

std::string_view MemorySafetyEventLedger::keyName(Event event) {
    switch (event) {
    case Event::warning:
        return "warning";
    case Event::critical:
        return "critical";
    case Event::hardLimit:
        return "hard_limit";
    case Event::controlledExit:
        return "controlled_exit";
    case Event::monitorFailure:
        return "monitor_failure";
    }
    // Reached only for an Event value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

std::string MemorySafetyEventLedger::key(Event event) {
    return std::string(kKeyPrefix) + std::string(keyName(event));
}

std::int64_t MemorySafetyEventLedger::count(Event event) const {
    return defaults_->integer(key(event)).value_or(0);
}

void MemorySafetyEventLedger::record(Event event) {
    const auto current = count(event);
    // At the maximum the count is left unchanged and nothing is written; a controlled exit still
    // raises the flag below.
    if (current != std::numeric_limits<std::int64_t>::max()) {
        if (auto stored = defaults_->set(key(event), platform::PropertyValue(current + 1)); !stored) {
            logger_.error("memory_safety_ledger write_failed",
                          {{"event", keyName(event), platform::Privacy::publicValue},
                           {"error", stored.error().message(), platform::Privacy::publicValue}});
        }
    }
    if (event != Event::controlledExit)
        return;
    // The flag is raised even when the count write just failed.
    if (auto raised = defaults_->set(kRecoveryNoticePendingKey, platform::PropertyValue(true)); !raised) {
        logger_.error("memory_safety_ledger write_failed",
                      {{"event", "recovery_notice_pending", platform::Privacy::publicValue},
                       {"error", raised.error().message(), platform::Privacy::publicValue}});
    }
}

} // namespace orvane
