/*
 * Tap-toggle lock handling for the press handler: latching the recording lock, finishing a
 * bring-up that a second tap interrupted, and cancelling a hold too short to dictate. Latching
 * only applies in tap-toggle mode and only once per lock. completeTapToggleBringUp asks the
 * bring-up rules what the tap-toggle state allows. Only when a stop is due does it clear the lock
 * and press tracking and ask the finalization handler to finish with a computed hold. All three
 * methods run on the main thread and write trace lines and published state.
 */
#include "orvane/session/handlers/PressHandler.h"

#include "concurrency/Runtime.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/FinalizationHandler.h"

#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/session/rules/CaptureStopTexts.h"
#include "orvane/session/rules/TapToLockRules.h"
#include "orvane/session/rules/TapToggleBringUpCompletion.h"

#include <chrono>

namespace orvane {

// Returns early when already locked, so repeated latches trace and log the lock only once.
void PressHandler::latchTapToLock(platform::Uuid sessionID, std::string_view source) {
    assertOnMain();
    if (!context_.isTapToggleMode() || published_.isRecordingLocked.get())
        return;
    published_.isRecordingLocked = true;
    recordTrace("tap_toggle_lock_on", sessionID, std::nullopt, tap_to_lock::lockOnDetails(source));
    appendLaunchTraceLine(tap_to_lock::lockOnLaunchLine(source, displayName(published_.selectedHotkeyPreset.get())));
}

bool PressHandler::completeTapToggleBringUp(platform::Uuid sessionID, concurrency::WallInstant pressDate,
                                            std::string_view source) {
    assertOnMain();
    // Only finalizeNow goes on. keepRecording means no stop is due, and stale means the completion
    // no longer matches the bring-up state, which is traced with its source.
    switch (completeTapToggleBringUpPhase(press_.tapToggleBringUpState, sessionID)) {
    case TapToggleBringUpCompletion::keepRecording:
        return false;
    case TapToggleBringUpCompletion::stale:
        recordTrace("tap_toggle_bring_up_completion_stale", sessionID, std::nullopt,
                    tap_to_lock::bringUpStaleDetails(source));
        return false;
    case TapToggleBringUpCompletion::finalizeNow:
        break;
    }
    // A second tap came while the session was still starting: stop it now that it records.
    const double hold = tap_to_lock::deferredUnlockHoldSeconds(
        std::chrono::duration<double>(runtime_.clocks().wallNow() - pressDate).count());
    // Clears the lock and all press tracking, so the next press finds no held key and no earlier
    // press or hold to pair with.
    published_.isRecordingLocked = false;
    press_.hotkeyIsHeld = false;
    press_.doubleTapAnchorPressUptime.reset();
    press_.lastReleasedHoldDuration.reset();
    published_.lastHotkeyEventDescription =
        tap_to_lock::deferredLockOffEventDescription(displayName(published_.selectedHotkeyPreset.get()));
    recordTrace("tap_toggle_deferred_lock_off_finalize", sessionID, std::nullopt,
                tap_to_lock::deferredLockOffDetails(source, hold));
    appendLaunchTraceLine(tap_to_lock::deferredLockOffLaunchLine(source, hold));
    // True tells the caller the session is now being finalized, not left recording.
    handlers_.finalization.requestFinalization(ReleaseAnchorPolicy::FinalizeSource::lockOff, hold);
    return true;
}

// Traced against the current dictation id. The three published texts explain to the user why
// nothing was transcribed or inserted before the capture is cancelled.
void PressHandler::cancelShortHold(std::string_view source, double holdSeconds) {
    assertOnMain();
    press_.doubleTapAnchorPressUptime.reset();
    recordTrace("short_hold_cancelled", dictation_.id, std::nullopt,
                tap_to_lock::shortHoldCancelDetails(source, holdSeconds));
    appendLaunchTraceLine(tap_to_lock::shortHoldCancelLaunchLine(source, holdSeconds));
    published_.lastInjectionResultDescription = std::string(capture_stop_text::kShortHoldInjectionSkipped);
    published_.lastInjectionDebugMessage = std::string(capture_stop_text::kShortHoldProtection);
    published_.lastTranscriptionDebugMessage = std::string(capture_stop_text::kShortHoldBeforeTranscription);
    handlers_.capture.cancelSession();
}

} // namespace orvane
