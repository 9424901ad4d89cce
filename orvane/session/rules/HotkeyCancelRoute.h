#pragma once

namespace orvane {

// Where a cancel request (Escape through the hotkey monitor, or the status menu's cancel) goes. An armed undo banner
// takes Escape first; with the in-flight switch on, a dictation being transcribed or delivered is cancelled in
// flight, and a recording is turned into an undoable result when the undo banner is on too; everything else is the
// plain session cancel.
struct HotkeyCancelRoute {
    enum class Action { dismissUndoBanner, cancelInFlight, cancelRecordingToUndo, cancelSession };

    struct Input {
        bool undoBannerEscapeArmed = false;
        bool escapeCancelInFlightEnabled = false;
        bool undoCancelBannerEnabled = false;
        bool stateIsRecording = false;
        // Only finalizing and injecting: a cleanup that is merely pending has nothing in flight to cancel.
        bool stateIsFinalizingOrInjecting = false;
    };

    static Action route(const Input& input);
};

} // namespace orvane
