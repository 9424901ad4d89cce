// The gestures on the shortcut once routed here: releases, cancel requests, the end of a hold, and a start taken back
// before it records.
#include "orvane/session/handlers/PressHandler.h"

#include "concurrency/Runtime.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/session/components/RealtimeBridgeHolder.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/DeliveryHandler.h"
#include "orvane/session/handlers/FinalizationHandler.h"
#include "orvane/session/rules/HotkeyCancelRoute.h"
#include "orvane/session/rules/HotkeyRoutingTrace.h"
#include "orvane/session/rules/SessionCancelTexts.h"
#include "orvane/session/rules/TapToLockRules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

using RoutingStateKind = DictationSessionState::Kind;

constexpr std::string_view kRoutingShortHoldThresholdText = "450";

// Negative when `to` precedes `from`. finishSession passes the result to releaseHold as the
// seconds elapsed since the session started.
double finishingSecondsBetween(concurrency::WallInstant from, concurrency::WallInstant to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// Collaborators holds references only, so every handler it names must outlive this object.
PressHandler::PressHandler(SessionContext& context, Collaborators collaborators)
    : SessionHandlerBase(context), handlers_(collaborators) {}

void PressHandler::handleRelease(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields) {
    // With no press uptime, for instance after a cancel reset it, the staleness check is skipped
    // and the release is processed.
    if (press_.hotkeyPressUptime && event.timing.uptime < *press_.hotkeyPressUptime) {
        recordTrace("hotkey_release_ignored", std::nullopt, std::nullopt, "", transitionFields);
        appendLaunchTraceLine("hotkey: stale release ignored after a newer accepted press");
        return;
    }
    // Stored before the mode split, so even an ignored tap-toggle release counts as a release for
    // the duplicate filter in admitHotkeyPress.
    press_.lastPhysicalReleaseUptime = event.timing.uptime;
    if (context_.isTapToggleMode()) {
        ignoreTapToggleRelease(event);
    } else {
        handleHeldRelease(event, transitionFields);
    }
}

// Only a press that passes the gates and the duplicate filter is classified and routed.
void PressHandler::handlePress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields) {
    if (admitHotkeyPress(event, transitionFields)) {
        routePress(event, transitionFields);
    }
}

// In tap-toggle mode a release never ends a recording and leaves hotkeyIsHeld as it was. The hold
// is the raw uptime difference, not clamped; with no press uptime the optional stays empty.
void PressHandler::ignoreTapToggleRelease(const GlobalHotkeyEvent& event) {
    std::optional<double> physicalHoldSeconds;
    if (press_.hotkeyPressUptime) {
        physicalHoldSeconds = event.timing.uptime - *press_.hotkeyPressUptime;
    }
    const std::int64_t physicalHold = wholeMillisecondsOrMinusOne(physicalHoldSeconds);
    const std::string stateName(published_.state->traceName());
    recordTrace("release_ignored_tap_toggle", dictation_.id, std::nullopt,
                "physical_held_ms=" + std::to_string(physicalHold) + " state=" + stateName);
    appendLaunchTraceLine("hotkey: released ignored (tap-to-lock) physical_held_ms=" + std::to_string(physicalHold) +
                          " state=" + stateName + " preset=" + hotkeyPresetName());
}

// The held flag is cleared first, because continuePress skips a start whose key was let go before
// it ran. The hold is clamped at zero and stored in lastReleasedHoldDuration, where finishSession
// reads it: a press at 100.0 s released at 100.3 s stores 0.3.
void PressHandler::handleHeldRelease(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields) {
    press_.hotkeyIsHeld = false;
    published_.lastHotkeyEventDescription = hotkeyPresetName() + " released";
    std::optional<double> holdDuration;
    if (press_.hotkeyPressUptime) {
        holdDuration = std::max(0.0, event.timing.uptime - *press_.hotkeyPressUptime);
    }
    press_.lastReleasedHoldDuration = holdDuration;

    // A locked recording keeps going after the key is let go. The hold duration stored above is
    // kept, but nothing is finished.
    if (published_.isRecordingLocked.get()) {
        const std::string physicalHold = std::to_string(wholeMillisecondsOrMinusOne(holdDuration));
        appendLaunchTraceLine("hotkey: released ignored (locked) physical_held_ms=" + physicalHold +
                              " preset=" + hotkeyPresetName());
        recordTrace("release_ignored_locked", dictation_.id, std::nullopt, "physical_held_ms=" + physicalHold);
        return;
    }

    // This fallback only affects the trace. With no press uptime but a session start date, the
    // launch trace reports seconds since the start, while lastReleasedHoldDuration stays empty.
    std::optional<double> launchTraceHold = holdDuration;
    if (!press_.hotkeyPressUptime && press_.sessionStartDate) {
        launchTraceHold = std::chrono::duration<double>(runtime_.clocks().wallNow() - *press_.sessionStartDate).count();
    }
    appendLaunchTraceLine("hotkey: released preset=" + hotkeyPresetName() +
                          " physical_held_ms=" + std::to_string(wholeMillisecondsOrMinusOne(launchTraceHold)) +
                          " state=" + std::string(published_.state->traceName()) +
                          " threshold_ms=" + std::string(kRoutingShortHoldThresholdText));

    // Runs before the queued start is dropped below, so its pendingSessionStart test sees the
    // queue as it stood at the release.
    resetRecordingPhaseOfUnstartedPress();
    recordTrace("hotkey_released", machine().pendingOrLiveSessionID(), std::nullopt,
                "state=" + std::string(published_.state->traceName()) +
                    " physical_held_ms=" + std::to_string(wholeMillisecondsOrMinusOne(press_.lastReleasedHoldDuration)),
                transitionFields);
    // Letting go of the key also withdraws a start still waiting behind a busy session, unless the
    // state already records.
    dropPendingStartBeforeRecording();
    // Recording sessions are cancelled or finalized by hold length; any other state only rolls
    // back an optimistic capture.
    finishSession();
}

// The held flag, press uptime and stored hold are cleared before routing, so no later release
// measures a hold from this press. HotkeyCancelRoute::route chooses one action from the banner,
// setting and state flags, and each case hands off to a single collaborator and returns.
void PressHandler::handleCancelRequest() {
    press_.hotkeyIsHeld = false;
    press_.hotkeyPressUptime.reset();
    press_.lastReleasedHoldDuration.reset();
    published_.lastHotkeyEventDescription = "The active recording was canceled.";
    appendLaunchTraceLine("hotkey: cancelRequested state=" + std::string(published_.state->traceName()));
    resetRecordingPhaseOfUnstartedPress();
    recordTrace("hotkey_cancel_requested", machine().pendingOrLiveSessionID(), std::nullopt,
                "state=" + std::string(published_.state->traceName()));

    const DictationSessionState& state = published_.state.get();
    HotkeyCancelRoute::Input input;
    input.undoBannerEscapeArmed = machine().isUndoBannerEscapeArmed();
    input.escapeCancelInFlightEnabled = context_.escapeCancelInFlightEnabled();
    input.undoCancelBannerEnabled = context_.undoCancelBannerEnabled();
    input.stateIsRecording = state.is(RoutingStateKind::recording);
    input.stateIsFinalizingOrInjecting =
        state.is(RoutingStateKind::finalizing) || state.is(RoutingStateKind::injecting);
    switch (HotkeyCancelRoute::route(input)) {
    case HotkeyCancelRoute::Action::dismissUndoBanner:
        recordTrace("undo_cancel_banner_dismissed_escape", machine().liveSessionID(), std::nullopt,
                    "progress_phase=manualPaste");
        // Escape with the undo banner armed only dismisses the manual-paste banner; nothing is
        // cancelled.
        machine().dismissManualPaste();
        return;
    case HotkeyCancelRoute::Action::cancelInFlight:
        handlers_.finalization.cancelInFlight();
        return;
    case HotkeyCancelRoute::Action::cancelRecordingToUndo:
        handlers_.capture.cancelRecordingToUndo();
        return;
    case HotkeyCancelRoute::Action::cancelSession:
        // The waiting start and its selection probe are dropped before the capture handler cancels
        // the session.
        dropPendingStartBeforeRecording();
        handlers_.capture.cancelSession();
        return;
    }
}

// All three tests must pass: a recording state owns the phase, and a pending start may still reach
// recording. Only a phase left over from a start that is gone is reset.
void PressHandler::resetRecordingPhaseOfUnstartedPress() {
    // The HUD showed recording for a press whose session never began: nothing will move the phase back otherwise.
    if (!published_.state->is(RoutingStateKind::recording) &&
        published_.progressPhase.get() == DictationProgressPhase::recording && !press_.pendingSessionStart) {
        published_.progressPhase = DictationProgressPhase::idle;
    }
}

// No-op while recording or with no pending start. Unlike dropPendingStart, it leaves a pending
// start alone once the state records. The probe task is cancelled before the start is reset.
void PressHandler::dropPendingStartBeforeRecording() {
    if (published_.state->is(RoutingStateKind::recording) || !press_.pendingSessionStart) {
        return;
    }
    if (press_.pendingSessionStart->selectionProbeTask) {
        press_.pendingSessionStart->selectionProbeTask->cancel();
    }
    press_.pendingSessionStart.reset();
}

// Copied into a std::string so it can be concatenated into trace lines and event descriptions.
std::string PressHandler::hotkeyPresetName() const {
    return std::string(displayName(published_.selectedHotkeyPreset.get()));
}

// Must run on the main thread. Besides the gesture fields that forgetGesture clears, it ends what
// a press set going: the queued start, the realtime bridge, the activation window, paused media
// and an optimistic capture.
void PressHandler::cancelStartBeforeRecording(std::string_view message) {
    assertOnMain();
    // Reset before the recording branch, so even a cancelled recording leaves no bring-up claim
    // for the next tap.
    press_.tapToggleBringUpState.phase = TapToggleBringUpState::Phase::idle();
    // A recording session is cancelled as a whole, and none of the resets below run.
    if (published_.state->is(DictationSessionState::Kind::recording)) {
        handlers_.capture.cancelSession();
        return;
    }
    press_.hotkeyIsHeld = false;
    press_.hotkeyPressUptime.reset();
    press_.lastReleasedHoldDuration.reset();
    press_.doubleTapAnchorPressUptime.reset();
    delivery_.pendingFreshAnchorIntent.reset();
    published_.isRecordingLocked = false;
    if (press_.pendingSessionStart && press_.pendingSessionStart->selectionProbeTask) {
        press_.pendingSessionStart->selectionProbeTask->cancel();
    }
    press_.pendingSessionStart.reset();
    handlers_.capture.realtime().tearDown(std::nullopt);
    handlers_.delivery.stopObservingActivations();
    handlers_.capture.resumeMedia();
    // The optimistic capture of the press may already run for a session that will never record.
    if (handlers_.capture.isCaptureRequested()) {
        // The stop goes to the session the capture is bound to, or else the dictation id; its
        // result is discarded, and the binding is cleared after.
        handlers_.capture.stopAudioCapture(binding_.sessionID.value_or(dictation_.id), [](auto&&) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    press_.sessionStartDate.reset();
    // Only a recording phase is moved back; any other phase, such as a manual-paste banner, is
    // kept.
    if (published_.progressPhase.get() == DictationProgressPhase::recording) {
        published_.progressPhase = DictationProgressPhase::idle;
    }
    published_.lastInjectionResultDescription = std::string(message);
    published_.lastTranscriptionDebugMessage = std::string(message);
}

// Must run on the main thread. While recording, a release with neither a stored hold nor a start
// date has nothing to measure and is cancelled as short with 0 seconds. Otherwise releaseHold
// combines both into isShort and seconds. The stored hold is reset before acting, so the next
// release measures anew.
void PressHandler::finishSession() {
    assertOnMain();
    if (published_.state->is(RoutingStateKind::recording)) {
        if (!press_.lastReleasedHoldDuration && !press_.sessionStartDate) {
            cancelShortHold("finishSession", 0);
            return;
        }
        std::optional<double> sinceStart;
        if (press_.sessionStartDate)
            sinceStart = finishingSecondsBetween(*press_.sessionStartDate, runtime_.clocks().wallNow());
        const auto hold = tap_to_lock::releaseHold(press_.lastReleasedHoldDuration, sinceStart);
        press_.lastReleasedHoldDuration.reset();
        if (hold.isShort)
            cancelShortHold("finishSession", hold.seconds);
        else
            handlers_.finalization.requestFinalization(ReleaseAnchorPolicy::FinalizeSource::release, hold.seconds);
        return;
    }
    // Any other state: the release is traced as ignored, paused media resumes and activation
    // observing stops.
    recordTrace("finish_session_ignored", machine().pendingOrLiveSessionID(), std::nullopt,
                session_cancel_text::ignoredGestureDetails(published_.state->traceName()));
    handlers_.capture.resumeMedia();
    handlers_.delivery.stopObservingActivations();
    const auto kind = published_.state->kind();
    // The capture is owned by the binding's session, else by the pending start's session, else by
    // the dictation id.
    if ((kind == RoutingStateKind::idle || kind == RoutingStateKind::done) && handlers_.capture.isCaptureRequested()) {
        // The press started capture optimistically, but its session never reached recording.
        const platform::Uuid owner = binding_.sessionID           ? *binding_.sessionID
                                     : press_.pendingSessionStart ? press_.pendingSessionStart->sessionID
                                                                  : dictation_.id;
        handlers_.capture.stopAudioCapture(owner, [](CaptureHandler::CaptureStopResult) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
        recordTrace("optimistic_capture_stopped_on_early_release", machine().pendingOrLiveSessionID(), std::nullopt,
                    session_cancel_text::kEarlyReleaseRollback);
    }
}

// Clears only the gesture fields. Unlike cancelStartBeforeRecording, it leaves the pending start,
// capture, bridge, media and progress phase alone, so a caller that needs those ended must end
// them itself.
void PressHandler::forgetGesture() {
    press_.hotkeyIsHeld = false;
    press_.hotkeyPressUptime.reset();
    press_.lastReleasedHoldDuration.reset();
    press_.sessionStartDate.reset();
    press_.doubleTapAnchorPressUptime.reset();
    published_.isRecordingLocked = false;
    delivery_.pendingFreshAnchorIntent.reset();
}

// Drops the pending start in any state, recording included; the probe task is cancelled first.
void PressHandler::dropPendingStart() {
    if (press_.pendingSessionStart && press_.pendingSessionStart->selectionProbeTask) {
        press_.pendingSessionStart->selectionProbeTask->cancel();
    }
    press_.pendingSessionStart.reset();
}

// A negative interval clamps to 0 before scaling, and so does negative infinity. For example, a
// press at 12.3456 s and now at 12.8 s gives 454.4 ms, returned as 454.
std::int64_t PressHandler::holdMilliseconds(double pressUptime, double nowUptime) {
    const double milliseconds = std::max(nowUptime - pressUptime, 0.0) * 1000.0;
    // Uptimes are finite in practice; a value that is not keeps the conversion defined.
    if (std::isnan(milliseconds)) {
        return 0;
    }
    // Values at or above the int64 maximum, positive infinity included, saturate instead of
    // reaching an out-of-range cast.
    if (milliseconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(milliseconds);
}

} // namespace orvane
