#pragma once

#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "platform/Uuid.h"

#include <optional>

namespace orvane {

// What a press means while a dictation may already be running: a quick second tap that takes the start back, a tap
// that asks a tap-to-lock bring-up still in progress to stop, the tap that ends a latched recording, or the start of a
// new dictation. The rules are checked in that order; the first that applies decides.
struct HotkeyPressGesture {
    static constexpr double kQuickSecondTapWindowSeconds = 0.45;
    static constexpr int kQuickSecondTapWindowMilliseconds = 450;

    enum class Kind { quickCancel, stopRequestedDuringBringUp, lockOff, accepted };

    // Uptimes are seconds of system uptime; `nowUptime` is read when the press is handled, not the event's stamp, so
    // the quick-tap window runs from the moment the first press was handled.
    struct Input {
        RecordingActivationMode mode = RecordingActivationMode::tapToggle;
        double nowUptime = 0;
        std::optional<double> doubleTapAnchorPressUptime;
        // The session whose tap-to-lock bring-up is starting or was asked to stop; none while no bring-up runs.
        std::optional<platform::Uuid> bringUpSessionID;
        bool isRecordingLocked = false;
        bool stateIsRecording = false;
    };

    Kind kind = Kind::accepted;
    // quickCancel: milliseconds since the anchor press was handled.
    double quickCancelIntervalMilliseconds = 0;
    // stopRequestedDuringBringUp: the session being brought up.
    std::optional<platform::Uuid> bringUpSessionID;
    // lockOff: seconds since the anchor press, at least 0; 0 without an anchor.
    double lockHoldSeconds = 0;

    static HotkeyPressGesture classify(const Input& input);
};

} // namespace orvane
