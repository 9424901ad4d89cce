/*
 * Takes an admitted hotkey press to the start of a dictation. admitHotkeyPress applies the start
 * gates and the repeat filter. routePress then uses HotkeyPressGesture to choose between a quick
 * cancel, a stop request during bring-up, turning a lock off, or acceptPress. acceptPress records
 * the press, shows the recording phase, may start optimistic capture and spawns a continuation on
 * the main executor. The continuation runs in a later turn and rereads the shared press state,
 * above all hotkeyIsHeld, so a release or cancel handled in between changes what it does: it
 * skips, refuses, queues behind a busy session, or begins the session.
 */
#include "orvane/session/handlers/PressHandler.h"

#include "orvane/session/handlers/DeliveryHandler.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "concurrency/Spawn.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/FinalizationHandler.h"
#include "orvane/session/handlers/HotkeyControl.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/StartGates.h"
#include "orvane/session/handlers/UndoHandler.h"
#include "orvane/session/rules/HotkeyPressDuplicateFilter.h"
#include "orvane/session/rules/HotkeyPressGesture.h"
#include "orvane/session/rules/HotkeyRoutingTrace.h"
#include "orvane/session/rules/TapToggleBringUpClaim.h"
#include "orvane/session/rules/TapToggleBringUpCompletion.h"
#include "platform/Process.h"

#include <chrono>
#include <cmath>
#include <sstream>

namespace orvane {

namespace {

using PressStateKind = DictationSessionState::Kind;

// A key event whose uptime lies more than this many seconds (one day) from the current uptime is
// taken as happening now in acceptPress.
constexpr double kPressStampPlausibleAgeSeconds = 86'400.0;

// Passed to cancelStartBeforeRecording, which publishes it as both the injection result and the
// transcription debug message.
constexpr std::string_view kQuickSecondTapCancelMessage =
    "Recording was canceled by a quick second tap before it committed.";

// Positive when `to` is later than `from`; used only for trace deltas measured from the press
// date.
double millisecondsBetween(concurrency::WallInstant from, concurrency::WallInstant to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A state in which a new dictation may begin at once.
bool pressCanStartFrom(const DictationSessionState& state) {
    return state.is(PressStateKind::idle) || state.is(PressStateKind::done);
}

// A state in which the previous session is still busy and a new start has to wait its turn.
bool pressWaitsBehind(const DictationSessionState& state) {
    // Error is grouped with the busy states, so continuePress queues a press made during an error
    // instead of beginning a session.
    return state.is(PressStateKind::error) || state.is(PressStateKind::finalizing) ||
           state.is(PressStateKind::cleanupPending) || state.is(PressStateKind::injecting);
}

} // namespace

// The gates are asked only when the state could start a dictation and, in tap-toggle mode, no
// bring-up is under way; a refusal ends the press with no trace here. Every press that passes the
// gates then faces the duplicate filter, which compares it with the last accepted press and the
// last physical release stored by handleRelease.
bool PressHandler::admitHotkeyPress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields) {
    // The gates speak only for a press that could start a dictation; a second tap must still reach the running one.
    if (pressCanStartFrom(published_.state.get()) &&
        (!context_.isTapToggleMode() || press_.tapToggleBringUpState.isIdle())) {
        if (!handlers_.gates.admitDictationStart(std::nullopt, "hotkey_press")) {
            return false;
        }
    }
    const auto elapsed = HotkeyPressDuplicateFilter::duplicateElapsedMilliseconds(
        press_.lastAcceptedPressUptime, press_.lastPhysicalReleaseUptime, event.timing.uptime);
    // A value means the filter judged this press a repeat; it is logged, traced and dropped
    // without touching any press state.
    if (elapsed) {
        logger_.info("hotkey_press_dropped_as_dedup",
                     {{"elapsed_ms", *elapsed},
                      {"window_ms", HotkeyPressDuplicateFilter::kWindowMilliseconds},
                      {"reason", "no_release_since_press", platform::Privacy::publicValue}});
        appendLaunchTraceLine("hotkey: pressed dropped (dedup) elapsed_ms=" + std::to_string(*elapsed) +
                              " reason=no_release_since_press preset=" + hotkeyPresetName());
        recordTrace("hotkey_press_deduplicated", machine().liveSessionID(), std::nullopt,
                    "reason=no_release_since_press elapsed_ms=" + std::to_string(*elapsed), transitionFields);
        return false;
    }
    // Only admitted presses update this stamp; dropped repeats leave it unchanged.
    press_.lastAcceptedPressUptime = event.timing.uptime;
    return true;
}

// The bring-up session ID is filled in only while a tap-toggle bring-up is in progress, so
// classify sees none otherwise. Each gesture kind leads to exactly one handler and returns.
void PressHandler::routePress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields) {
    HotkeyPressGesture::Input input;
    input.mode = published_.recordingActivationMode.get();
    // Same clock as the double-tap anchor that acceptPress stores, both read when the press is
    // handled rather than from the event's own stamp.
    input.nowUptime = context_.systemUptimeSeconds();
    input.doubleTapAnchorPressUptime = press_.doubleTapAnchorPressUptime;
    if (!press_.tapToggleBringUpState.isIdle()) {
        input.bringUpSessionID = press_.tapToggleBringUpState.phase.sessionID;
    }
    input.isRecordingLocked = published_.isRecordingLocked.get();
    input.stateIsRecording = published_.state->is(PressStateKind::recording);
    const HotkeyPressGesture gesture = HotkeyPressGesture::classify(input);
    switch (gesture.kind) {
    case HotkeyPressGesture::Kind::quickCancel:
        cancelOnQuickSecondTap(gesture.quickCancelIntervalMilliseconds);
        return;
    case HotkeyPressGesture::Kind::stopRequestedDuringBringUp:
        // Dereferenced without a check: this kind relies on classify having set the bring-up
        // session ID.
        requestStopDuringBringUp(*gesture.bringUpSessionID);
        return;
    case HotkeyPressGesture::Kind::lockOff:
        finalizeLockedRecording(gesture.lockHoldSeconds);
        return;
    case HotkeyPressGesture::Kind::accepted:
        acceptPress(event, transitionFields);
        return;
    }
}

// The interval and the window are traced, then the whole start is withdrawn through
// cancelStartBeforeRecording, which also ends a recording session if one is already running.
void PressHandler::cancelOnQuickSecondTap(double intervalMilliseconds) {
    const std::string stateName(published_.state->traceName());
    const std::string interval = roundedMillisecondsText(intervalMilliseconds);
    recordTrace("tap_toggle_quick_cancel", dictation_.id, std::nullopt,
                "interval_ms=" + interval + " window_ms=" +
                    std::to_string(HotkeyPressGesture::kQuickSecondTapWindowMilliseconds) + " state=" + stateName);
    appendLaunchTraceLine("hotkey: tap-to-lock quick cancel interval_ms=" + interval + " state=" + stateName +
                          " preset=" + hotkeyPresetName());
    cancelStartBeforeRecording(kQuickSecondTapCancelMessage);
}

// Only the bring-up phase records the stop; nothing is stopped here, and the start keeps running
// until its bring-up completes.
void PressHandler::requestStopDuringBringUp(const platform::Uuid& sessionID) {
    press_.tapToggleBringUpState.phase = TapToggleBringUpState::Phase::stopRequested(sessionID);
    published_.lastHotkeyEventDescription = hotkeyPresetName() + " tapped (stop requested while starting)";
    recordTrace("tap_toggle_stop_requested_during_bring_up", sessionID, std::nullopt,
                "state=" + std::string(published_.state->traceName()));
    appendLaunchTraceLine("hotkey: tap-to-lock stop requested during bring-up session_id=" + sessionID.upperString());
}

// The lock, the held flag, the double-tap anchor and the stored hold are cleared before
// finalization is requested, so a later press is not classified against this lock. For the trace,
// the lock hold is turned into milliseconds: 2.5 s becomes 2500.0 before it is formatted.
void PressHandler::finalizeLockedRecording(double lockHoldSeconds) {
    published_.isRecordingLocked = false;
    press_.hotkeyIsHeld = false;
    press_.doubleTapAnchorPressUptime.reset();
    press_.lastReleasedHoldDuration.reset();
    published_.lastHotkeyEventDescription = hotkeyPresetName() + " tapped (lock off, finalising)";
    const std::string lockHold = roundedMillisecondsText(lockHoldSeconds * 1000.0);
    recordTrace("tap_toggle_lock_off_finalize", dictation_.id, std::nullopt, "lock_hold_ms=" + lockHold);
    appendLaunchTraceLine("hotkey: tap-toggle stop \u2192 finalize hold_ms=" + lockHold +
                          " preset=" + hotkeyPresetName());
    handlers_.finalization.requestFinalization(ReleaseAnchorPolicy::FinalizeSource::lockOff, lockHoldSeconds);
}

// The held flag is set first, because the continuation spawned at the end runs in a later turn and
// skips the start if a release has cleared the flag by then. The rest derives the press date,
// dismisses a manual-paste banner, opens the activation window, and then either hands an
// ineligible press straight to the continuation or captures, checks and claims the start before
// showing the recording phase.
void PressHandler::acceptPress(const GlobalHotkeyEvent& event, const DiagnosticFields& transitionFields) {
    press_.hotkeyIsHeld = true;
    press_.hotkeyPressUptime = event.timing.uptime;
    press_.lastReleasedHoldDuration.reset();
    const std::string presetName = hotkeyPresetName();
    published_.lastHotkeyEventDescription = presetName + " pressed";
    logAcceptedPress(presetName);

    // The press date marks the key event itself, not the moment it was handled. A stamp that cannot be a recent key
    // event (not finite, or a day away) is taken as now rather than turned into a date that overflows.
    auto& clocks = runtime_.clocks();
    // Example: current uptime 500.0 and event uptime 499.8 give an age of 0.2 s, so pressDate is
    // the wall clock now minus 0.2 s.
    double eventAge = context_.systemUptimeSeconds() - event.timing.uptime;
    if (!std::isfinite(eventAge) || std::abs(eventAge) > kPressStampPlausibleAgeSeconds) {
        eventAge = 0;
    }
    const concurrency::WallInstant pressDate =
        clocks.wallNow() -
        std::chrono::duration_cast<concurrency::WallInstant::duration>(std::chrono::duration<double>(eventAge));
    const platform::Uuid sessionID = makeUuid_();
    machine().cancelProgressReset();
    // A manual-paste banner still showing is dismissed, so the new press's recording phase
    // replaces it.
    if (published_.progressPhase.get() == DictationProgressPhase::manualPaste) {
        machine().dismissManualPaste();
        recordTrace("manualPaste_dismissed_before_press_capture", sessionID, std::nullopt,
                    "intent=start_new_recording_from_toast");
    }
    // Opened for every accepted press, eligible or not; cancelStartBeforeRecording and
    // finishSession stop it through stopObservingActivations.
    handlers_.delivery.beginActivationWindow();

    // Eligible only from idle or done, with no history clear in progress and no blocking reasons.
    // An ineligible press still gets a continuation, but with no pending start, no recording phase
    // and no optimistic capture; continuePress captures the start later and may queue it behind a
    // busy session.
    const bool eligible = pressCanStartFrom(published_.state.get()) && !handlers_.results.isHistoryClearInProgress() &&
                          handlers_.hotkeys.blockingReasons(false).empty();
    if (!eligible) {
        recordTrace("hotkey_press_ineligible", std::nullopt, std::nullopt, "", transitionFields);
        startPressContinuation(pressDate, sessionID, std::nullopt);
        return;
    }
    // The focus target is captured at once for an eligible press, not when the continuation runs.
    PendingSessionStart pending = handlers_.gates.capturePendingSessionStart(sessionID, pressDate);
    recordTrace("hotkey_pressed", pending.sessionID, std::nullopt,
                "state=" + std::string(published_.state->traceName()) +
                    " target=" + pending.capturedFocusTargetDescription,
                transitionFields);
    // A blocked start is refused and no continuation is spawned, so nothing more of this press
    // runs; hotkeyIsHeld stays set until the release.
    if (pending.preRecordBlockReason) {
        handlers_.gates.refusePreRecordStart(pending, *pending.preRecordBlockReason);
        return;
    }
    handlers_.undo.discardHeldUndoAudio();
    // Incremented only for presses past the pre-record block check.
    ++press_.dictationPressGeneration;
    handlers_.capture.realtime().prepare(pending);
    // In tap-toggle mode, a press that cannot claim the bring-up is dropped. Its selection probe
    // is cancelled and the realtime bridge prepared for this session is torn down, and no
    // continuation is started.
    if (context_.isTapToggleMode() && !claimTapToggleBringUp(press_.tapToggleBringUpState, sessionID)) {
        recordTrace("tap_toggle_start_rejected_existing_bring_up", sessionID, std::nullopt,
                    "state=" + std::string(published_.state->traceName()));
        if (pending.selectionProbeTask) {
            pending.selectionProbeTask->cancel();
        }
        handlers_.capture.realtime().tearDown(sessionID);
        return;
    }
    // The recording phase is shown before any session exists. If the session never records,
    // resetRecordingPhaseOfUnstartedPress or cancelStartBeforeRecording moves it back to idle.
    published_.progressPhase = DictationProgressPhase::recording;
    // The anchor that routePress later passes to the classifier as doubleTapAnchorPressUptime for
    // a second tap.
    press_.doubleTapAnchorPressUptime = context_.systemUptimeSeconds();
    recordTrace("hud_shown", sessionID, std::nullopt,
                "delta_from_press_ms=" + roundedMillisecondsText(millisecondsBetween(pressDate, clocks.wallNow())));
    // Early capture runs only while the microphone is authorized; otherwise the press goes on
    // without it.
    if (handlers_.hotkeys.isMicrophoneAuthorizedNow()) {
        handlers_.capture.startOptimisticCapture(pending, pressDate);
    }
    startPressContinuation(pressDate, sessionID, std::move(pending));
}

// The object's address, logged with the process id, tells apart presses handled by separate
// handler instances or processes.
void PressHandler::logAcceptedPress(const std::string& presetName) const {
    std::ostringstream identity;
    identity << static_cast<const void*>(this);
    const int pid = process_.processId();
    const std::string stateName(published_.state->traceName());
    logger_.info("hotkey_pressed",
                 {{"pid", pid}, {"coord_id", identity.str()}, {"preset", presetName}, {"state", stateName}});
    appendLaunchTraceLine("hotkey: pressed preset=" + presetName + " state=" + stateName +
                          " pid=" + std::to_string(pid) + " coord_id=" + identity.str());
}

// Takes a weak reference to the handler, so a continuation that runs after the handler is gone
// does nothing.
void PressHandler::startPressContinuation(concurrency::WallInstant pressDate, platform::Uuid sessionID,
                                          std::optional<PendingSessionStart> pending) {
    // Not kept: the press task ends by itself once the begin, the queue or a skip has taken the press.
    static_cast<void>(runtime_.scope().spawn<void>(
        runtime_.main(), runPressContinuation(weakThis(), pressDate, sessionID, std::move(pending))));
}

concurrency::Task<void> PressHandler::runPressContinuation(std::weak_ptr<PressHandler> weak,
                                                           concurrency::WallInstant pressDate, platform::Uuid sessionID,
                                                           std::optional<PendingSessionStart> pending) {
    // The strong reference lives for the whole coroutine, keeping the handler alive across the
    // await on continuePress.
    const auto coordinator = weak.lock();
    if (!coordinator) {
        co_return;
    }
    co_await coordinator->continuePress(pressDate, sessionID, std::move(pending));
    // The delta spans the whole continuation, including any awaited beginSession.
    const double delta = millisecondsBetween(pressDate, coordinator->runtime_.clocks().wallNow());
    coordinator->recordTrace("main_unblocked_after_press", sessionID, std::nullopt,
                             "delta_from_press_ms=" + std::to_string(std::llround(delta)));
}

// Checks run in this order: a released key skips the start; a history clear refuses it; an
// ineligible press captures its start now; a pre-record block refuses it; a busy state queues it;
// only then is the session begun.
concurrency::Task<void> PressHandler::continuePress(concurrency::WallInstant pressDate, platform::Uuid sessionID,
                                                    std::optional<PendingSessionStart> pending) {
    assertOnMain();
    // In tap-toggle mode a release does not clear this flag (ignoreTapToggleRelease leaves it), so
    // a quick tap still continues; a held release, a cancel request or a withdrawn start clear it.
    if (!press_.hotkeyIsHeld) {
        handlers_.capture.resumeMedia();
        // A tap-to-lock bring-up this press claimed would otherwise wait for a begin that never comes, and every later
        // tap would only ask it to stop; its optimistic capture goes with it.
        if (press_.tapToggleBringUpState.phase.sessionID == sessionID) {
            resetTapToggleBringUp(press_.tapToggleBringUpState, sessionID);
            handlers_.capture.releaseCaptureBoundTo(sessionID);
        }
        recordTrace("press_continuation_skipped", sessionID, std::nullopt, "hotkey released before continuation ran");
        co_return;
    }
    // A clear may have begun after acceptPress checked eligibility, so it is checked again here.
    if (handlers_.results.isHistoryClearInProgress()) {
        // Refuses and reports the clear in progress itself.
        static_cast<void>(handlers_.gates.admitDictationStart(sessionID, "press_during_history_clear"));
        co_return;
    }
    // No pending start means acceptPress found the press ineligible. The target is captured now,
    // later than the key event, but still with the original press date.
    if (!pending) {
        pending = handlers_.gates.capturePendingSessionStart(sessionID, pressDate);
        recordTrace("hotkey_pressed", pending->sessionID, std::nullopt,
                    "state=" + std::string(published_.state->traceName()) +
                        " target=" + pending->capturedFocusTargetDescription);
    }
    if (pending->preRecordBlockReason) {
        handlers_.gates.refusePreRecordStart(*pending, *pending->preRecordBlockReason);
        co_return;
    }
    // Queued rather than begun while the previous session is busy; queueSessionStart and
    // startQueuedSessionIfIdle take it from there.
    if (pressWaitsBehind(published_.state.get())) {
        queueSessionStart(std::move(*pending));
        co_return;
    }
    const double delta = millisecondsBetween(pressDate, runtime_.clocks().wallNow());
    recordTrace("begin_session_dispatch", pending->sessionID, std::nullopt,
                "source=direct delta_from_press_ms=" + std::to_string(std::llround(delta)));
    // The "direct" source marks a begin that did not pass through the queue.
    co_await handlers_.capture.beginSession(std::move(pending), "direct");
}

} // namespace orvane
