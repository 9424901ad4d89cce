#include "orvane/session/DictationSessionCoordinator.h"

namespace orvane {

// Entering recording starts from a clean slate: no earlier deadline and no owner. No new deadline is armed yet, so a
// recording ends only by release, lock-off, route change or the capture service's own frame limit.
void DictationSessionCoordinator::armRecordingWallClockDeadline(platform::Uuid) {
    disarmRecordingWallClockDeadline();
}

void DictationSessionCoordinator::disarmRecordingWallClockDeadline() {
    if (audioCaptureDeadlineTask_) {
        audioCaptureDeadlineTask_->cancel();
        audioCaptureDeadlineTask_.reset();
    }
    audioCaptureDeadlineOwnership_.sessionID.reset();
}

} // namespace orvane
