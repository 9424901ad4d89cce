#include "orvane/session/handlers/CaptureHandler.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/session/handlers/FinalizationHandler.h"

namespace orvane {

void CaptureHandler::applyPendingRouteLoss() {
    if (!binding_.routeLossBeforeRecordingSessionID) {
        return;
    }
    const platform::Uuid session = *binding_.routeLossBeforeRecordingSessionID;
    binding_.routeLossBeforeRecordingSessionID.reset();
    if (binding_.sessionID != session) {
        return; // the mark belongs to a capture that is no longer the running one
    }
    // Ends the recording in the first main-thread turn after it began, if it is still that capture's.
    runtime_.main().post([weak = weakThis(), session] {
        const auto coordinator = weak.lock();
        if (coordinator && coordinator->published_.state->is(DictationSessionState::Kind::recording) &&
            coordinator->binding_.sessionID == session) {
            coordinator->finalizeAfterAudioRouteChange();
        }
    });
}

void CaptureHandler::finalizeAfterAudioRouteChange() {
    const double hold =
        press_.sessionStartDate
            ? std::chrono::duration<double>(runtime_.clocks().wallNow() - *press_.sessionStartDate).count()
            : 0.0;
    press_.lastReleasedHoldDuration.reset();
    logger_.info("Audio route changed during recording — finalizing buffered audio");
    handlers_.finalization.requestFinalization(ReleaseAnchorPolicy::FinalizeSource::audioRouteChange, hold);
}

} // namespace orvane
