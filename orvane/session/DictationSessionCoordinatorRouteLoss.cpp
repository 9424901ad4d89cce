#include "orvane/session/DictationSessionCoordinator.h"

namespace orvane {

// A route loss noted before recording began is consumed once the session records; acting on it (finalizing the
// buffered audio) needs the finalization request, so for now the mark is only taken and dropped.
void DictationSessionCoordinator::applyPendingRouteLoss() {
    routeLossBeforeRecordingSessionID_.reset();
}

} // namespace orvane
