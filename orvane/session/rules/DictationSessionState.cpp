/*
 * Names session states for traces and holds the transition table: `nextState` matches the event
 * against the states its row may start from and builds the target, otherwise returning the current
 * state with its payload. No row leads to `cleanupPending`, so from there only `degraded` moves
 * the state.
 */
#include "orvane/session/rules/DictationSessionState.h"

namespace orvane {

std::string_view DictationSessionState::traceName(Kind kind) {
    switch (kind) {
    case Kind::error:
        return "error";
    case Kind::degraded:
        return "degraded";
    case Kind::uninitialized:
        return "uninitialized";
    case Kind::warmingUp:
        return "warming_up";
    case Kind::idle:
        return "idle";
    case Kind::recording:
        return "recording";
    case Kind::finalizing:
        return "finalizing";
    case Kind::cleanupPending:
        return "cleanup_pending";
    case Kind::injecting:
        return "injecting";
    case Kind::done:
        return "done";
    }
    // Only an out-of-range kind reaches this; it is traced as uninitialized.
    return "uninitialized";
}

std::string_view DictationSessionState::traceName() const {
    return traceName(kind_);
}

DictationSessionState DictationSessionState::nextState(const DictationSessionEvent& event) const {
    using Event = DictationSessionEvent::Kind;
    // Tests the current kind against one row's sources, e.g. from({idle, done}) is true in done,
    // false in recording.
    const auto from = [this](std::initializer_list<Kind> kinds) {
        for (const Kind kind : kinds) {
            if (kind_ == kind) {
                return true;
            }
        }
        return false;
    };
    switch (event.kind()) {
    case Event::finalizationFailed:
        // The message becomes the error's payload; the same failure in any other state, e.g.
        // injecting, changes nothing.
        if (from({Kind::finalizing})) {
            return error(event.message());
        }
        break;
    case Event::injectionFailed:
        if (from({Kind::injecting})) {
            return error(event.message());
        }
        break;
    case Event::degraded:
        // No source check: every state degrades, degraded itself too, taking the new reasons.
        return degraded(event.reasons());
    case Event::warmupStarted:
        if (from({Kind::uninitialized})) {
            return warmingUp();
        }
        break;
    case Event::warmupFinished:
        if (from({Kind::uninitialized, Kind::warmingUp})) {
            return idle();
        }
        break;
    case Event::sessionStarted:
        // Done may start a new session directly, without returnedToIdle first.
        if (from({Kind::idle, Kind::done})) {
            return recording();
        }
        break;
    case Event::sessionStopRequested:
        if (from({Kind::recording})) {
            return finalizing();
        }
        break;
    case Event::shortHoldCancelled:
        if (from({Kind::recording, Kind::finalizing})) {
            return idle();
        }
        break;
    case Event::cancelRequested:
        if (from({Kind::recording, Kind::finalizing, Kind::injecting})) {
            return idle();
        }
        break;
    case Event::finalizationSucceeded:
        if (from({Kind::finalizing})) {
            return injecting();
        }
        break;
    case Event::injectionCompleted:
        if (from({Kind::injecting})) {
            return done();
        }
        break;
    case Event::recovered:
        if (from({Kind::degraded})) {
            return idle();
        }
        break;
    case Event::returnedToIdle:
        if (from({Kind::error, Kind::done})) {
            return idle();
        }
        break;
    }
    // An event with no row for this state is a silent no-op.
    return *this;
}

} // namespace orvane
