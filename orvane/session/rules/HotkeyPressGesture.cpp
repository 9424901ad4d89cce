/*
 * Classifies a press by checking quick cancel, bring-up stop and lock-off in that order, falling
 * back to the default kind, accepted.
 */
#include "orvane/session/rules/HotkeyPressGesture.h"

#include <algorithm>

namespace orvane {

HotkeyPressGesture HotkeyPressGesture::classify(const Input& input) {
    HotkeyPressGesture gesture;
    const bool tapToggle = input.mode == RecordingActivationMode::tapToggle;
    // A press before the anchor (a negative interval), or 0.45 s or more after it, falls through
    // to the later rules. Example: an anchor of 10.0 and a now of 10.3 give quickCancel with about
    // 300 ms, unrounded.
    if (tapToggle && input.doubleTapAnchorPressUptime) {
        const double sinceAnchor = input.nowUptime - *input.doubleTapAnchorPressUptime;
        if (sinceAnchor >= 0 && sinceAnchor < kQuickSecondTapWindowSeconds) {
            gesture.kind = Kind::quickCancel;
            gesture.quickCancelIntervalMilliseconds = sinceAnchor * 1000.0;
            return gesture;
        }
    }
    if (tapToggle && input.bringUpSessionID) {
        gesture.kind = Kind::stopRequestedDuringBringUp;
        gesture.bringUpSessionID = input.bringUpSessionID;
        return gesture;
    }
    // Not limited to tap-toggle: any locked recording ends here, even without an anchor.
    if (input.isRecordingLocked && input.stateIsRecording) {
        gesture.kind = Kind::lockOff;
        if (input.doubleTapAnchorPressUptime) {
            gesture.lockHoldSeconds = std::max(0.0, input.nowUptime - *input.doubleTapAnchorPressUptime);
        }
        return gesture;
    }
    // Nothing matched, so the kind keeps its default, accepted, and every other field keeps its
    // default too.
    return gesture;
}

} // namespace orvane
