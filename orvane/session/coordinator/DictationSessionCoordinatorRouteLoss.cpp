#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"

namespace orvane {

void DictationSessionCoordinator::applyPendingRouteLoss() {
    if (!routeLossBeforeRecordingSessionID_) {
        return;
    }
    const platform::Uuid session = *routeLossBeforeRecordingSessionID_;
    routeLossBeforeRecordingSessionID_.reset();
    if (captureBoundSessionID_ != session) {
        return; // the mark belongs to a capture that is no longer the running one
    }
    // Ends the recording in the first main-thread turn after it began, if it is still that capture's.
    runtime_.main().post([weak = weak_from_this(), session] {
        const auto coordinator = weak.lock();
        if (coordinator && coordinator->published_.state->is(DictationSessionState::Kind::recording) &&
            coordinator->captureBoundSessionID_ == session) {
            coordinator->finalizeAfterAudioRouteChange();
        }
    });
}

void DictationSessionCoordinator::finalizeAfterAudioRouteChange() {
    const double hold = sessionStartDate_
                            ? std::chrono::duration<double>(runtime_.clocks().wallNow() - *sessionStartDate_).count()
                            : 0.0;
    lastReleasedHoldDuration_.reset();
    logger_.info("Audio route changed during recording — finalizing buffered audio");
    requestFinalization(ReleaseAnchorPolicy::FinalizeSource::audioRouteChange, hold);
}

} // namespace orvane
