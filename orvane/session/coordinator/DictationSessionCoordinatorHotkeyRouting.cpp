/*
 * Turns global hotkey events into session actions on the main executor. installHotkeyRoutingHooks
 * posts each monitor callback to the main loop through a weak reference. handleHotkeyEvent first
 * offers the event to a scoped handler, then applies the onboarding gate, then dispatches by kind:
 * releases go to tap-toggle logging or to the held-release finish, presses must pass
 * admitHotkeyPress before handlePress, and cancel requests are routed through HotkeyCancelRoute.
 * All of these handlers share the press_ bookkeeping (press uptime, held flag, pending session
 * start) and the published state.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/session/rules/HotkeyCancelRoute.h"
#include "orvane/session/rules/HotkeyRoutingTrace.h"

#include <algorithm>
#include <chrono>

namespace orvane {

namespace {

using RoutingStateKind = DictationSessionState::Kind;

// In this file it only appears as text in the held-release launch trace; nothing here compares a
// hold against it.
constexpr std::string_view kRoutingShortHoldThresholdText = "450";

} // namespace

void DictationSessionCoordinator::installHotkeyRoutingHooks() {
    // Without a monitor there is nothing to hook, and both callbacks stay unset.
    if (!hotkeyMonitor_) {
        return;
    }
    // If the coordinator is destroyed before a posted task runs, lock() fails and the event is
    // dropped rather than kept alive.
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    // Captured by reference in the callbacks, so this executor must outlive the monitor's use of
    // them.
    concurrency::MainExecutor& main = runtime_.main();
    // Each event is handled in its own turn of the main loop, never inside the monitor's callback, one at a time.
    hotkeyMonitor_->onEvent = [weak, &main](GlobalHotkeyEvent event) {
        // The event is copied into the task, so it stays valid after the monitor's callback
        // returns.
        main.post([weak, event] {
            if (const auto coordinator = weak.lock()) {
                coordinator->handleHotkeyEvent(event);
            }
        });
    };
    hotkeyMonitor_->onDebugEvent = [weak, &main](std::string text) {
        // The lambda is mutable so the captured text can be moved on into the handler instead of
        // copied a second time.
        main.post([weak, text = std::move(text)]() mutable {
            if (const auto coordinator = weak.lock()) {
                coordinator->handleHotkeyDebugMessage(std::move(text));
            }
        });
    };
}

// The order matters: trace and diagnostics first, then the scoped consumer, which sees keys even
// during onboarding because the gate comes after it, and only then normal routing.
void DictationSessionCoordinator::handleHotkeyEvent(const GlobalHotkeyEvent& event) {
    assertOnMain();
    const DiagnosticFields transitionFields = hotkeySupportTransitionFields(event);
    recordTrace("hotkey_callback_arrived", std::nullopt, std::nullopt, "", transitionFields);
    // During a guided diagnostics capture, each event is also recorded together with the current
    // state's trace name.
    if (hotkeyDiagnostics_.phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing) {
        hotkeyDiagnostics_.recordCoordinatorEvent(event, published_.state->traceName());
    }
    // A copy: the consumer may replace itself (closing its window) while it runs.
    if (const ScopedHotkeyEventHandler scoped = scopedHotkeyEventHandler_; scoped && scoped(event)) {
        recordTrace("hotkey_routed_scoped", std::nullopt, std::nullopt, "", transitionFields);
        appendRoutingLaunchTrace("hotkey: routed to scoped feedback composer");
        return;
    }
    if (!hotkeyActivationAllowed_) {
        recordTrace("hotkey_blocked_onboarding", std::nullopt, std::nullopt, "", transitionFields);
        appendRoutingLaunchTrace("hotkey: ignored while onboarding is active");
        return;
    }
    switch (event.kind) {
    case GlobalHotkeyEvent::Kind::released:
        // A release stamped before the last accepted press belongs to an older press. For example,
        // with a press at 10.0 s and a late release at 9.8 s, the release is ignored so it cannot
        // end the newer press, and lastPhysicalReleaseUptime stays unchanged.
        if (press_.hotkeyPressUptime && event.timing.uptime < *press_.hotkeyPressUptime) {
            recordTrace("hotkey_release_ignored", std::nullopt, std::nullopt, "", transitionFields);
            appendRoutingLaunchTrace("hotkey: stale release ignored after a newer accepted press");
            return;
        }
        press_.lastPhysicalReleaseUptime = event.timing.uptime;
        // In tap-toggle mode a release never stops recording; it is only logged.
        if (isTapToggleMode()) {
            ignoreTapToggleRelease(event);
        } else {
            handleHeldRelease(event, transitionFields);
        }
        return;
    case GlobalHotkeyEvent::Kind::pressed:
        // handlePress runs only when admitHotkeyPress accepts the press.
        if (admitHotkeyPress(event, transitionFields)) {
            handlePress(event, transitionFields);
        }
        return;
    case GlobalHotkeyEvent::Kind::cancelRequested:
        handleCancelRequest();
        return;
    }
}

// Only logs; no state changes. Without a recorded press uptime, an empty hold is passed to
// wholeMillisecondsOrMinusOne.
void DictationSessionCoordinator::ignoreTapToggleRelease(const GlobalHotkeyEvent& event) {
    std::optional<double> physicalHoldSeconds;
    if (press_.hotkeyPressUptime) {
        physicalHoldSeconds = event.timing.uptime - *press_.hotkeyPressUptime;
    }
    const std::int64_t physicalHold = wholeMillisecondsOrMinusOne(physicalHoldSeconds);
    const std::string stateName(published_.state->traceName());
    recordTrace("release_ignored_tap_toggle", activeSessionID_, std::nullopt,
                "physical_held_ms=" + std::to_string(physicalHold) + " state=" + stateName);
    appendRoutingLaunchTrace("hotkey: released ignored (tap-to-lock) physical_held_ms=" + std::to_string(physicalHold) +
                             " state=" + stateName + " preset=" + hotkeyPresetName());
}

// Ends a hold-to-talk press: clears the held flag and stores the hold duration, then either leaves
// a locked recording running or resets the HUD, drops an unstarted session start and finishes the
// session.
void DictationSessionCoordinator::handleHeldRelease(const GlobalHotkeyEvent& event,
                                                    const DiagnosticFields& transitionFields) {
    press_.hotkeyIsHeld = false;
    published_.lastHotkeyEventDescription = hotkeyPresetName() + " released";
    std::optional<double> holdDuration;
    if (press_.hotkeyPressUptime) {
        // For example, a press at 12.30 s and a release at 12.75 s give 0.45 s. With no press
        // uptime the duration stays empty.
        holdDuration = std::max(0.0, event.timing.uptime - *press_.hotkeyPressUptime);
    }
    press_.lastReleasedHoldDuration = holdDuration;

    // A locked recording survives the release, but lastReleasedHoldDuration has already been
    // updated.
    if (published_.isRecordingLocked.get()) {
        const std::string physicalHold = std::to_string(wholeMillisecondsOrMinusOne(holdDuration));
        appendRoutingLaunchTrace("hotkey: released ignored (locked) physical_held_ms=" + physicalHold +
                                 " preset=" + hotkeyPresetName());
        recordTrace("release_ignored_locked", activeSessionID_, std::nullopt, "physical_held_ms=" + physicalHold);
        return;
    }

    std::optional<double> launchTraceHold = holdDuration;
    // With no press uptime but a known session start, the launch trace falls back to wall-clock
    // time since the start. The hotkey_released trace below still uses lastReleasedHoldDuration.
    if (!press_.hotkeyPressUptime && press_.sessionStartDate) {
        launchTraceHold = std::chrono::duration<double>(runtime_.clocks().wallNow() - *press_.sessionStartDate).count();
    }
    appendRoutingLaunchTrace("hotkey: released preset=" + hotkeyPresetName() +
                             " physical_held_ms=" + std::to_string(wholeMillisecondsOrMinusOne(launchTraceHold)) +
                             " state=" + std::string(published_.state->traceName()) +
                             " threshold_ms=" + std::string(kRoutingShortHoldThresholdText));

    // This must run before dropPendingStartBeforeRecording: the phase is reset only when no
    // pending start exists, and dropping the start first would also reset the phase of a press
    // whose start is still on its way.
    resetRecordingPhaseOfUnstartedPress();
    recordTrace("hotkey_released", pendingOrLiveSessionID(), std::nullopt,
                "state=" + std::string(published_.state->traceName()) +
                    " physical_held_ms=" + std::to_string(wholeMillisecondsOrMinusOne(press_.lastReleasedHoldDuration)),
                transitionFields);
    dropPendingStartBeforeRecording();
    finishSession();
}

// This goes through handleHotkeyEvent, so the scoped handler, the onboarding gate and the traces
// all apply as they do to a real key. It does nothing outside the recording state.
void DictationSessionCoordinator::cancelRecordingFromStatusMenu() {
    assertOnMain();
    if (published_.state->is(DictationSessionState::Kind::recording)) {
        handleHotkeyEvent(GlobalHotkeyEvent::cancelRequested(systemUptimeSeconds()));
    }
}

void DictationSessionCoordinator::handleCancelRequest() {
    press_.hotkeyIsHeld = false;
    // With the press uptime cleared, a later release skips the stale-release check.
    press_.hotkeyPressUptime.reset();
    press_.lastReleasedHoldDuration.reset();
    published_.lastHotkeyEventDescription = "The active recording was canceled.";
    appendRoutingLaunchTrace("hotkey: cancelRequested state=" + std::string(published_.state->traceName()));
    resetRecordingPhaseOfUnstartedPress();
    recordTrace("hotkey_cancel_requested", pendingOrLiveSessionID(), std::nullopt,
                "state=" + std::string(published_.state->traceName()));

    // HotkeyCancelRoute chooses the action from these flags alone; the switch only carries it out.
    const DictationSessionState& state = published_.state.get();
    HotkeyCancelRoute::Input input;
    input.undoBannerEscapeArmed = isUndoBannerEscapeArmed();
    input.escapeCancelInFlightEnabled = escapeCancelInFlightEnabled();
    input.undoCancelBannerEnabled = undoCancelBannerEnabled();
    input.stateIsRecording = state.is(RoutingStateKind::recording);
    input.stateIsFinalizingOrInjecting =
        state.is(RoutingStateKind::finalizing) || state.is(RoutingStateKind::injecting);
    switch (HotkeyCancelRoute::route(input)) {
    case HotkeyCancelRoute::Action::dismissUndoBanner:
        recordTrace("undo_cancel_banner_dismissed_escape", liveSessionID(), std::nullopt, "progress_phase=manualPaste");
        dismissManualPaste();
        return;
    case HotkeyCancelRoute::Action::cancelInFlight:
        cancelInFlight();
        return;
    case HotkeyCancelRoute::Action::cancelRecordingToUndo:
        cancelRecordingToUndo();
        return;
    case HotkeyCancelRoute::Action::cancelSession:
        // Only this route drops an unstarted pending start, before the session is cancelled.
        dropPendingStartBeforeRecording();
        cancelSession();
        return;
    }
}

// Every debug message becomes the published last message; only those accepted by
// isHotkeyTimelineMessage reach the trace.
void DictationSessionCoordinator::handleHotkeyDebugMessage(std::string text) {
    assertOnMain();
    published_.lastHotkeyDebugMessage = text;
    if (isHotkeyTimelineMessage(text)) {
        recordTrace("hotkey_debug", pendingOrLiveSessionID(), std::nullopt, text);
    }
}

void DictationSessionCoordinator::resetRecordingPhaseOfUnstartedPress() {
    // The HUD showed recording for a press whose session never began: nothing will move the phase back otherwise.
    if (!published_.state->is(RoutingStateKind::recording) &&
        published_.progressPhase.get() == DictationProgressPhase::recording && !press_.pendingSessionStart) {
        published_.progressPhase = DictationProgressPhase::idle;
    }
}

// While recording, or with nothing pending, this returns without changes. Otherwise the selection
// probe is cancelled before the pending start it belongs to is released.
void DictationSessionCoordinator::dropPendingStartBeforeRecording() {
    if (published_.state->is(RoutingStateKind::recording) || !press_.pendingSessionStart) {
        return;
    }
    if (press_.pendingSessionStart->selectionProbeTask) {
        press_.pendingSessionStart->selectionProbeTask->cancel();
    }
    press_.pendingSessionStart.reset();
}

std::string DictationSessionCoordinator::hotkeyPresetName() const {
    return std::string(displayName(published_.selectedHotkeyPreset.get()));
}

// Seconds as a double since the uptime clock's epoch; this is the timing given to status-menu
// cancel requests.
double DictationSessionCoordinator::systemUptimeSeconds() const {
    return std::chrono::duration<double>(runtime_.clocks().uptime().time_since_epoch()).count();
}

// Without a launch-trace sink, lines are silently dropped.
void DictationSessionCoordinator::appendRoutingLaunchTrace(std::string_view line) const {
    if (appendLaunchTrace_) {
        appendLaunchTrace_(line);
    }
}

} // namespace orvane
