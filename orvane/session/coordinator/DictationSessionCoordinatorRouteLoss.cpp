#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"

namespace orvane {

void DictationSessionCoordinator::applyPendingRouteLoss() {
    if (!binding_.routeLossBeforeRecordingSessionID) {
        return;
    }
    const platform::Uuid session = *binding_.routeLossBeforeRecordingSessionID;
    binding_.routeLossBeforeRecordingSessionID.reset();
    if (binding_.sessionID != session) {
        return; // the mark belongs to a capture that is no longer the running one
    }
    // Ends the recording in the first main-thread turn after it began, if it is still that capture's.
    runtime_.main().post([weak = weak_from_this(), session] {
        const auto coordinator = weak.lock();
        if (coordinator && coordinator->published_.state->is(DictationSessionState::Kind::recording) &&
            coordinator->binding_.sessionID == session) {
            coordinator->finalizeAfterAudioRouteChange();
        }
    });
}

void DictationSessionCoordinator::finalizeAfterAudioRouteChange() {
    const double hold =
        press_.sessionStartDate
            ? std::chrono::duration<double>(runtime_.clocks().wallNow() - *press_.sessionStartDate).count()
            : 0.0;
    press_.lastReleasedHoldDuration.reset();
    logger_.info("Audio route changed during recording — finalizing buffered audio");
    requestFinalization(ReleaseAnchorPolicy::FinalizeSource::audioRouteChange, hold);
}

} // namespace orvane
