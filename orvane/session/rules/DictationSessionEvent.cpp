/*
 * Gives each session event kind the snake-case word the state-transition trace uses; payloads such
 * as the failure message or the reasons never appear in the name.
 */
#include "orvane/session/rules/DictationSessionEvent.h"

namespace orvane {

std::string_view DictationSessionEvent::traceName() const {
    switch (kind_) {
    case Kind::finalizationFailed:
        return "finalization_failed";
    case Kind::injectionFailed:
        return "injection_failed";
    case Kind::degraded:
        return "degraded";
    case Kind::warmupStarted:
        return "warmup_started";
    case Kind::warmupFinished:
        return "warmup_finished";
    case Kind::sessionStarted:
        return "session_started";
    case Kind::sessionStopRequested:
        return "session_stop_requested";
    case Kind::shortHoldCancelled:
        return "short_hold_cancelled";
    case Kind::cancelRequested:
        return "cancel_requested";
    case Kind::finalizationSucceeded:
        return "finalization_succeeded";
    case Kind::injectionCompleted:
        return "injection_completed";
    case Kind::recovered:
        return "recovered";
    case Kind::returnedToIdle:
        return "returned_to_idle";
    }
    // Only an out-of-range kind gets here; it is traced as recovered, so a trace cannot tell it
    // apart from a real recovery.
    return "recovered";
}

} // namespace orvane
