/*
 * Registers, re-registers and stops the global hotkey monitor, and keeps hotkeyMonitorStarted_,
 * hotkeyRegistrationFailed_, the failure detail and the published monitor status consistent. Every
 * outcome goes through one of three mark helpers, each of which sets the two flags and the status
 * string together. refreshHotkeyMonitor and selectHotkeyPreset both lead to hotkeyMonitor_->start,
 * but only when no press or session is in progress. Until onboarding allows activation, the
 * monitor is stopped and the preset is only stored. A failed start moves the session to degraded
 * with hotkeyRegistration, and a successful one may recover from that state.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"

#include <exception>

namespace orvane {

namespace {

constexpr std::string_view kMonitorRunningStatus = "Global shortcut is running.";
constexpr std::string_view kMonitorFailedStatus = "Failed to register the global shortcut.";
constexpr std::string_view kSelectedMonitorFailedStatus = "Failed to register the selected global shortcut.";
constexpr std::string_view kMonitorOnboardingStatus = "Complete onboarding to enable the global shortcut.";
constexpr std::string_view kOnboardingCancelMessage = "Recording was canceled because onboarding became active.";
// Published as lastErrorMessage when a preset change is refused because dictation is in progress.
constexpr std::string_view kPresetChangeDuringDictationMessage =
    "Завершите или отмените диктовку перед изменением горячей клавиши.";

// How the monitor listens for a preset: nothing, modifier-flag events, or a registered hot key.
std::string_view monitorModeName(GlobalHotkeyShortcutPreset preset) {
    if (preset == GlobalHotkeyShortcutPreset::noHotkey) {
        return "none";
    }
    return isModifierOnly(preset) ? "modifier_flags" : "carbon";
}

} // namespace

// Permissions are re-read first so that any change in accessibility status can be detected. A
// manual refresh, the application becoming active, or a changed accessibility status forces a
// reinstall; any other source starts without forcing.
void DictationSessionCoordinator::refreshHotkeyMonitor(std::string_view source) {
    assertOnMain();
    recordTrace("hotkey_monitor_refresh_requested", std::nullopt, std::nullopt,
                "source=" + std::string(source) +
                    " shortcut=" + std::string(rawValue(published_.selectedHotkeyPreset.get())));
    const AccessibilityPermissionStatus accessibilityBefore = published_.accessibilityPermissionStatus.get();
    refreshPermissionStatuses();
    // A new accessibility grant needs a fresh registration; so does the user coming back to the application.
    const bool force = source == "manual" || source == "app_did_become_active" ||
                       published_.accessibilityPermissionStatus.get() != accessibilityBefore;
    startHotkeyMonitor(force);
}

// True while a press is pending, tap-toggle bring-up is not idle, capture is wanted, the HUD shows
// recording, or the session is recording, finalizing, cleaning up or injecting.
bool DictationSessionCoordinator::shouldDeferHotkeyReconfiguration() const {
    if (press_.pendingSessionStart || !press_.tapToggleBringUpState.isIdle()) {
        return true;
    }
    if (captureService_ && captureService_->desiredRecording()) {
        return true;
    }
    if (published_.progressPhase.get() == DictationProgressPhase::recording) {
        return true;
    }
    const DictationSessionState& state = published_.state.get();
    return state.is(DictationSessionState::Kind::recording) || state.is(DictationSessionState::Kind::finalizing) ||
           state.is(DictationSessionState::Kind::cleanupPending) || state.is(DictationSessionState::Kind::injecting);
}

void DictationSessionCoordinator::startHotkeyMonitor(bool forceReinstall) {
    assertOnMain();
    // Re-registering under a held key would lose its release; the next refresh or preset change starts it.
    if (shouldDeferHotkeyReconfiguration()) {
        // The deferral is traced once per stretch of deferred attempts; the flag is cleared at the
        // first attempt that gets past the check.
        if (!hotkeyReconfigurationDeferredRecorded_) {
            recordTrace("hotkey_reconfiguration_deferred", std::nullopt, std::nullopt, "");
            hotkeyReconfigurationDeferredRecorded_ = true;
        }
        return;
    }
    hotkeyReconfigurationDeferredRecorded_ = false;
    const GlobalHotkeyShortcutPreset preset = published_.selectedHotkeyPreset.get();
    const std::string shortcut(rawValue(preset));
    // The onboarding gate is checked before the monitor: without a monitor, the call returns and
    // leaves the flags and status as they were.
    if (!hotkeyActivationAllowed_) {
        markHotkeyMonitorAwaitingOnboarding();
        recordTrace("hotkey_monitor_start_blocked", std::nullopt, std::nullopt,
                    "reason=onboarding shortcut=" + shortcut);
        return;
    }
    if (!hotkeyMonitor_) {
        return;
    }
    recordTrace("hotkey_monitor_start_requested", std::nullopt, std::nullopt, "shortcut=" + shortcut);
    try {
        hotkeyMonitor_->start(preset, forceReinstall);
    } catch (const std::exception& error) {
        const std::string description = error.what();
        published_.lastErrorMessage = description;
        markHotkeyRegistrationFailed(error, kMonitorFailedStatus);
        recordTrace("hotkey_monitor_failed", std::nullopt, std::nullopt,
                    "shortcut=" + shortcut + " error=" + description);
        transition(DictationSessionEvent::degraded({DictationBlockingReason::hotkeyRegistration}));
        return;
    }
    markHotkeyMonitorRunning();
    recordTrace("hotkey_monitor_started", std::nullopt, std::nullopt,
                "shortcut=" + shortcut + " mode=" + std::string(monitorModeName(preset)));
    recoverFromRegistrationFailure();
}

// Allowing activation again while the monitor is already running is a no-op. Otherwise the monitor
// is refreshed with this source, and that source decides whether the reinstall is forced.
void DictationSessionCoordinator::setHotkeyActivationAllowed(bool allowed, std::string_view source) {
    assertOnMain();
    if (allowed) {
        const bool wasAllowed = hotkeyActivationAllowed_;
        hotkeyActivationAllowed_ = true;
        if (wasAllowed && hotkeyMonitorStarted_) {
            return;
        }
        refreshHotkeyMonitor(source);
        return;
    }
    // This covers only starts up to recording; a session that is finalizing or injecting is not
    // cancelled and runs to its end.
    const bool startingDictation = press_.pendingSessionStart || !press_.tapToggleBringUpState.isIdle() ||
                                   published_.progressPhase.get() == DictationProgressPhase::recording ||
                                   published_.state->is(DictationSessionState::Kind::recording);
    if (startingDictation) {
        recordTrace("session_cancelled_for_hotkey_activation_gate", pendingOrLiveSessionID(), std::nullopt,
                    "source=" + std::string(source) + " state=" + std::string(published_.state->traceName()));
        cancelStartBeforeRecording(kOnboardingCancelMessage);
    }
    hotkeyActivationAllowed_ = false;
    // An open diagnostics capture is ended before the monitor is stopped.
    if (hotkeyDiagnostics_.phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing) {
        hotkeyDiagnostics_.finishCapture();
    }
    if (hotkeyMonitor_) {
        hotkeyMonitor_->stop();
    }
    markHotkeyMonitorAwaitingOnboarding();
    recordTrace("hotkey_monitor_stopped", std::nullopt, std::nullopt,
                "source=" + std::string(source) + " reason=onboarding");
}

void DictationSessionCoordinator::selectHotkeyPreset(GlobalHotkeyShortcutPreset preset) {
    assertOnMain();
    // Refused rather than deferred: the preset stays unchanged and only the error message is
    // published.
    if (shouldDeferHotkeyReconfiguration()) {
        published_.lastErrorMessage = std::string(kPresetChangeDuringDictationMessage);
        return;
    }
    // A custom shortcut is registered again every time: what is stored under it may have changed.
    if (preset == published_.selectedHotkeyPreset.get() && preset != GlobalHotkeyShortcutPreset::custom) {
        return;
    }
    if (hotkeyDiagnostics_.phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing) {
        hotkeyDiagnostics_.finishCapture();
    }
    // Before onboarding, the preset is stored but not registered; startHotkeyMonitor registers it
    // once activation is allowed.
    if (!hotkeyActivationAllowed_) {
        storeSelectedHotkeyPreset(preset);
        markHotkeyMonitorAwaitingOnboarding();
        published_.lastHotkeyDebugMessage = "Global shortcut selected. It will become active after onboarding.";
        published_.lastErrorMessage = std::nullopt;
        return;
    }
    // Cleared before the start so that a failed start cannot leave the monitor marked as running.
    hotkeyMonitorStarted_ = false;
    if (hotkeyMonitor_) {
        try {
            hotkeyMonitor_->start(preset, false);
        } catch (const std::exception& error) {
            published_.lastErrorMessage = std::string(error.what());
            // selectedHotkeyPreset has not been stored yet at this point, so the message names the
            // previous shortcut that is still in use.
            published_.lastHotkeyDebugMessage = "The selected shortcut could not be registered. Dictation kept " +
                                                std::string(displayName(published_.selectedHotkeyPreset.get())) + ".";
            markHotkeyRegistrationFailed(error, kSelectedMonitorFailedStatus);
            transition(DictationSessionEvent::degraded({DictationBlockingReason::hotkeyRegistration}));
            // The failed start left nothing registered: the previous shortcut goes back in.
            startHotkeyMonitor(false);
            return;
        }
    }
    // Stored only after a successful start, or directly when there is no monitor.
    storeSelectedHotkeyPreset(preset);
    markHotkeyMonitorRunning();
    published_.lastHotkeyDebugMessage = "Global shortcut updated to " + std::string(displayName(preset)) + ".";
    published_.lastErrorMessage = std::nullopt;
    recoverFromRegistrationFailure();
}

void DictationSessionCoordinator::storeSelectedHotkeyPreset(GlobalHotkeyShortcutPreset preset) {
    // The published value is set before writing to defaults, so a failed write still changes the
    // preset for this run.
    published_.selectedHotkeyPreset = preset;
    if (const auto stored = defaults_->set(kSelectedGlobalHotkeyPresetKey, std::string(rawValue(preset))); !stored) {
        // The preset holds for this run; the next launch reads the previous one.
        logger_.error("hotkey_preset_store_failed", {{"shortcut", rawValue(preset), platform::Privacy::publicValue}});
    }
}

void DictationSessionCoordinator::markHotkeyMonitorRunning() {
    hotkeyMonitorStarted_ = true;
    hotkeyRegistrationFailed_ = false;
    hotkeyMonitorFailureDetail_.reset();
    published_.hotkeyMonitorStatus = std::string(kMonitorRunningStatus);
}

// The detail is derived from the exception so diagnostics can tell why registration failed.
void DictationSessionCoordinator::markHotkeyRegistrationFailed(const std::exception& error, std::string_view status) {
    hotkeyRegistrationFailed_ = true;
    hotkeyMonitorStarted_ = false;
    hotkeyMonitorFailureDetail_ = hotkeyDiagnosticDetailForMonitorError(error);
    published_.hotkeyMonitorStatus = std::string(status);
}

void DictationSessionCoordinator::markHotkeyMonitorAwaitingOnboarding() {
    hotkeyMonitorStarted_ = false;
    hotkeyRegistrationFailed_ = false;
    hotkeyMonitorFailureDetail_.reset();
    published_.hotkeyMonitorStatus = std::string(kMonitorOnboardingStatus);
}

// Leaves degraded only when no blocking reason remains; escape capture is re-synced in every case.
void DictationSessionCoordinator::recoverFromRegistrationFailure() {
    if (published_.state->is(DictationSessionState::Kind::degraded) && blockingReasons(false).empty()) {
        transition(DictationSessionEvent::recovered());
    }
    syncEscapeCapture();
}

// Resets the tap-toggle phase, then hands a session that is already recording to cancelSession.
// Otherwise it resets the press state, the probe, the realtime connection, activation tracking,
// media pause and any optimistic capture.
void DictationSessionCoordinator::cancelStartBeforeRecording(std::string_view message) {
    assertOnMain();
    press_.tapToggleBringUpState.phase = TapToggleBringUpState::Phase::idle();
    if (published_.state->is(DictationSessionState::Kind::recording)) {
        cancelSession();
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
    realtime_->tearDown(std::nullopt);
    if (holdActivationTracker_) {
        holdActivationTracker_->stopObserving();
    }
    if (mediaPauseService_) {
        mediaPauseService_->resumeAfterDictation();
    }
    // The optimistic capture of the press may already run for a session that will never record.
    if (captureService_ && captureService_->desiredRecording()) {
        // Uses the bound session if there is one, else activeSessionID_, and ignores the stop's
        // result.
        stopAudioCapture(binding_.sessionID.value_or(activeSessionID_), [](auto&&) {});
        binding_.sessionID.reset();
        binding_.pressDate.reset();
    }
    press_.sessionStartDate.reset();
    // Only a recording phase is reset; an error or another phase is kept.
    if (published_.progressPhase.get() == DictationProgressPhase::recording) {
        published_.progressPhase = DictationProgressPhase::idle;
    }
    // The reason is written to both the injection result and the transcription debug fields.
    published_.lastInjectionResultDescription = std::string(message);
    published_.lastTranscriptionDebugMessage = std::string(message);
}

} // namespace orvane
