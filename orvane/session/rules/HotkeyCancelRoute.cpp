/*
 * Picks the cancel action from flags in a fixed order; the first rule that matches returns.
 */
#include "orvane/session/rules/HotkeyCancelRoute.h"

namespace orvane {

HotkeyCancelRoute::Action HotkeyCancelRoute::route(const Input& input) {
    if (input.undoBannerEscapeArmed) {
        return Action::dismissUndoBanner;
    }
    // Checked before recording, so an in-flight dictation is never turned into an undo result.
    // With the in-flight switch off, every state other than an armed banner ends in cancelSession.
    if (input.escapeCancelInFlightEnabled && input.stateIsFinalizingOrInjecting) {
        return Action::cancelInFlight;
    }
    if (input.escapeCancelInFlightEnabled && input.undoCancelBannerEnabled && input.stateIsRecording) {
        return Action::cancelRecordingToUndo;
    }
    return Action::cancelSession;
}

} // namespace orvane
