#pragma once

#include "orvane/session/rules/DictationSessionEvent.h"
#include "orvane/session/rules/ManualPasteReason.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>

namespace orvane {

// What the phase handlers ask of the session that conducts them: its state machine, the session identifiers it
// derives from the state, and the published status's transient phases with the return to idle. The coordinator
// implements it. Main thread only.
class SessionStateMachine {
public:
    // Applies an event through the transition table, settles what leaving or entering recording requires, re-derives
    // the progress phase, traces "state_transition" and starts a queued dictation if one waits.
    virtual void transition(const DictationSessionEvent& event) = 0;
    virtual void syncProgressPhase() = 0;
    virtual void syncEscapeCapture() = 0;
    virtual bool isUndoBannerEscapeArmed() const = 0;
    // The active session while one is live (error, recording, finalizing, cleanup pending, injecting, done).
    virtual std::optional<platform::Uuid> liveSessionID() const = 0;
    // A queued start's session first, else the live session.
    virtual std::optional<platform::Uuid> pendingOrLiveSessionID() const = 0;

    // The one timer that returns the HUD phase after a transient phase; every call replaces the previous one.
    virtual void scheduleProgressReset(std::int64_t delayMilliseconds) = 0;
    // The pending reset is withdrawn.
    virtual void cancelProgressReset() = 0;
    // A finished session goes back to idle 600 ms from now; a new call restarts the delay.
    virtual void scheduleReturnToIdle() = 0;
    virtual void cancelReturnToIdle() = 0;
    // The error phase for 7.8 s, unless a result waits for manual paste.
    virtual void showErrorPhase() = 0;
    // The manual-paste HUD for `reason`, for `resetMilliseconds`.
    virtual void presentManualPaste(ManualPasteReason reason, std::int64_t resetMilliseconds) = 0;
    // The manual-paste HUD goes (dismissed, or a new press replaces it); audio held for an undo is forgotten.
    virtual void dismissManualPaste() = 0;

protected:
    ~SessionStateMachine() = default;
};

} // namespace orvane
