#pragma once

#include "orvane/session/rules/HeldUndoAudio.h"
#include "platform/Uuid.h"

#include <functional>
#include <optional>
#include <set>

namespace orvane {

// The captured audio an Escape may still bring back, and what finalization holds of it: the finished capture
// finalization works on (Escape during finalizing takes it for the undo banner), the audio held for «Вернуть», and the
// bookkeeping of Escape-started stops whose capture has not arrived yet. Each capture carries the lease on its spool
// file; whoever ends a capture here decides that file's fate.
//
// Main-thread confined; synchronous. The coordinator owns it.
class UndoAudioHolds {
public:
    // Whether the result waiting for history owns the spool file of `audio` (an undo's result carries a session ID
    // of its own, so this looks at the lease, not only at the session).
    using PendingResultOwns = std::function<bool(const HeldUndoAudio& audio)>;

    explicit UndoAudioHolds(PendingResultOwns pendingResultOwns);

    const std::optional<HeldUndoAudio>& held() const { return held_; }
    const std::optional<HeldUndoAudio>& finalizingCapture() const { return finalizingCapture_; }
    bool isFinalizingCaptureOf(const platform::Uuid& sessionID) const {
        return finalizingCapture_ && finalizingCapture_->sessionID == sessionID;
    }

    // The audio of a cancelled session, held for the banner (replacing any held before).
    void hold(HeldUndoAudio audio) { held_ = std::move(audio); }
    // Escape during finalizing: the finalizing capture becomes the held audio.
    void holdFinalizingCapture();
    void setFinalizingCapture(HeldUndoAudio capture) { finalizingCapture_ = std::move(capture); }
    void forgetFinalizingCapture() { finalizingCapture_.reset(); }

    // The banner went (dismissed, timed out, a new dictation): the held audio is forgotten and its spool file
    // discarded, unless the pending result or the finalizing capture of the same recording still owns it.
    void discardHeldAudio();
    // The held audio of `sessionID` has served (the undo transcribed it): forgotten, its spool file left alone, since
    // the result built from it carries the lease on. Audio of another session stays held.
    void releaseHeldAudio(const platform::Uuid& sessionID);

    // Escape while recording: the stop of `sessionID` is under way until its capture arrives.
    void notePendingStop(const platform::Uuid& sessionID) { pendingStops_.insert(sessionID); }
    void endPendingStop(const platform::Uuid& sessionID) { pendingStops_.erase(sessionID); }
    bool hasPendingStops() const { return !pendingStops_.empty(); }
    const std::set<platform::Uuid>& pendingStops() const { return pendingStops_; }
    // Escape while finalizing before the capture finished: that session's capture is to be held when it arrives.
    void markPendingHold(const platform::Uuid& sessionID) { pendingHold_ = sessionID; }
    const std::optional<platform::Uuid>& pendingHold() const { return pendingHold_; }
    // True when the pending hold was `sessionID`'s; it is no longer pending then.
    bool takePendingHold(const platform::Uuid& sessionID);
    void forgetPendingHold() { pendingHold_.reset(); }

    // Before a forced end of the process: both captures' spool files stay on disk for the next launch's recovery,
    // and both captures are forgotten here.
    void preserveForNextLaunchAndForget();
    // The account changed: both captures and the pending hold are forgotten (their leases decide their files).
    void clear();

private:
    PendingResultOwns pendingResultOwns_;
    std::optional<HeldUndoAudio> held_;
    std::optional<HeldUndoAudio> finalizingCapture_;
    std::set<platform::Uuid> pendingStops_;
    std::optional<platform::Uuid> pendingHold_;
};

} // namespace orvane
