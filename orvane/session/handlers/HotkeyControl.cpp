/*
 * Registers the selected global shortcut with the monitor and keeps the handler's flags
 * (monitorStarted_, registrationFailed_, activationAllowed_) and the published status in step with
 * each outcome. refreshHotkeyMonitor re-reads the permissions and hands off to startHotkeyMonitor,
 * which does nothing while shouldDeferHotkeyReconfiguration reports a dictation in flight and only
 * marks the status when the onboarding gate is closed. selectHotkeyPreset registers a new preset
 * before it is published or stored, and reinstalls the published one when that fails. A failed
 * registration sends the session a degraded event; recoverFromRegistrationFailure sends recovered
 * once blockingReasons(false) is empty. install routes the monitor's diagnostic events to the
 * journal and, while the handler lives, to the ordinary timeline and a guided capture.
 */
#include "orvane/session/handlers/HotkeyControl.h"

#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/records/TextOptionStores.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/PressHandler.h"
#include "orvane/session/handlers/StartGates.h"
#include "orvane/session/rules/HotkeySupportSnapshot.h"
#include "platform/Application.h"
#include "platform/Workspace.h"

#include <exception>

namespace orvane {

namespace {

// markHotkeyMonitorRunning and markHotkeyMonitorAwaitingOnboarding each write one fixed status;
// markHotkeyRegistrationFailed gets one of the two failure strings from its caller.
constexpr std::string_view kMonitorRunningStatus = "Global shortcut is running.";
constexpr std::string_view kMonitorFailedStatus = "Failed to register the global shortcut.";
constexpr std::string_view kSelectedMonitorFailedStatus = "Failed to register the selected global shortcut.";
constexpr std::string_view kMonitorOnboardingStatus = "Complete onboarding to enable the global shortcut.";
// Handed to the press handler when closing the onboarding gate takes back a dictation that is
// still starting or recording.
constexpr std::string_view kOnboardingCancelMessage = "Recording was canceled because onboarding became active.";
// Set as lastErrorMessage when selectHotkeyPreset is refused because a dictation is in progress.
constexpr std::string_view kPresetChangeDuringDictationMessage =
    "Завершите или отмените диктовку перед изменением горячей клавиши.";

// How the monitor listens for a preset: nothing, modifier-flag events, or a registered hot key.
std::string_view monitorModeName(GlobalHotkeyShortcutPreset preset) {
    if (preset == GlobalHotkeyShortcutPreset::noHotkey) {
        return "none";
    }
    // For example, a modifier-only preset is traced as mode=modifier_flags, and any other preset
    // except noHotkey as mode=carbon.
    return isModifierOnly(preset) ? "modifier_flags" : "carbon";
}

} // namespace

// activationAllowed_ reads the dependencies_ member, which has already been moved in because it is
// declared, and so initialized, earlier.
HotkeyControl::HotkeyControl(SessionContext& context, Dependencies dependencies, Collaborators collaborators)
    : SessionHandlerBase(context), dependencies_(std::move(dependencies)), handlers_(collaborators),
      activationAllowed_(dependencies_.hotkeyActivationAllowed), permissionPolling_(runtime_.main()) {}

void HotkeyControl::refreshHotkeyMonitor(std::string_view source) {
    assertOnMain();
    recordTrace("hotkey_monitor_refresh_requested", std::nullopt, std::nullopt,
                "source=" + std::string(source) +
                    " shortcut=" + std::string(rawValue(published_.selectedHotkeyPreset.get())));
    // Taken before the refresh so a changed grant can be seen: denied before and granted after
    // gives force=true even for a polling tick.
    const AccessibilityPermissionStatus accessibilityBefore = published_.accessibilityPermissionStatus.get();
    refreshPermissionStatuses();
    // A new accessibility grant needs a fresh registration; so does the user coming back to the application.
    const bool force = source == "manual" || source == "app_did_become_active" ||
                       published_.accessibilityPermissionStatus.get() != accessibilityBefore;
    // force only matters if the start gets past the deferral and onboarding checks; otherwise it
    // is dropped and the next refresh decides again.
    startHotkeyMonitor(force);
}

// Any one of these defers: a pending start or tap-toggle bring-up, a requested capture, the
// recording progress phase, or a recording, finalizing, cleanup-pending or injecting state. Idle,
// done and other states allow reconfiguration.
bool HotkeyControl::shouldDeferHotkeyReconfiguration() const {
    if (press_.pendingSessionStart || !press_.tapToggleBringUpState.isIdle()) {
        return true;
    }
    if (handlers_.capture.isCaptureRequested()) {
        return true;
    }
    if (published_.progressPhase.get() == DictationProgressPhase::recording) {
        return true;
    }
    const DictationSessionState& state = published_.state.get();
    return state.is(DictationSessionState::Kind::recording) || state.is(DictationSessionState::Kind::finalizing) ||
           state.is(DictationSessionState::Kind::cleanupPending) || state.is(DictationSessionState::Kind::injecting);
}

void HotkeyControl::startHotkeyMonitor(bool forceReinstall) {
    assertOnMain();
    // Re-registering under a held key would lose its release; the next refresh or preset change starts it.
    if (shouldDeferHotkeyReconfiguration()) {
        // Traced once per stretch of deferrals; the flag is cleared below as soon as a start gets
        // through, so the next stretch is traced again.
        if (!reconfigurationDeferredRecorded_) {
            recordTrace("hotkey_reconfiguration_deferred", std::nullopt, std::nullopt, "");
            reconfigurationDeferredRecorded_ = true;
        }
        return;
    }
    reconfigurationDeferredRecorded_ = false;
    const GlobalHotkeyShortcutPreset preset = published_.selectedHotkeyPreset.get();
    const std::string shortcut(rawValue(preset));
    // Checked before the monitor's presence, so the status shows the onboarding message even when
    // no monitor was supplied.
    if (!activationAllowed_) {
        markHotkeyMonitorAwaitingOnboarding();
        recordTrace("hotkey_monitor_start_blocked", std::nullopt, std::nullopt,
                    "reason=onboarding shortcut=" + shortcut);
        return;
    }
    // With no monitor nothing is registered, and the flags and status keep their previous values.
    if (!dependencies_.hotkeyMonitor) {
        return;
    }
    recordTrace("hotkey_monitor_start_requested", std::nullopt, std::nullopt, "shortcut=" + shortcut);
    try {
        dependencies_.hotkeyMonitor->start(preset, forceReinstall);
    } catch (const std::exception& error) {
        const std::string description = error.what();
        published_.lastErrorMessage = description;
        markHotkeyRegistrationFailed(error, kMonitorFailedStatus);
        recordTrace("hotkey_monitor_failed", std::nullopt, std::nullopt,
                    "shortcut=" + shortcut + " error=" + description);
        // The degraded event carries hotkeyRegistration, the same reason blockingReasons reports
        // while registrationFailed_ is set.
        transition(DictationSessionEvent::degraded({DictationBlockingReason::hotkeyRegistration}));
        return;
    }
    markHotkeyMonitorRunning();
    recordTrace("hotkey_monitor_started", std::nullopt, std::nullopt,
                "shortcut=" + shortcut + " mode=" + std::string(monitorModeName(preset)));
    // Runs after markHotkeyMonitorRunning has cleared registrationFailed_, so a degraded state
    // caused only by the shortcut is left here.
    recoverFromRegistrationFailure();
}

void HotkeyControl::setHotkeyActivationAllowed(bool allowed, std::string_view source) {
    assertOnMain();
    if (allowed) {
        const bool wasAllowed = activationAllowed_;
        activationAllowed_ = true;
        // Allowing again while already allowed and running changes nothing. If the last start
        // failed, monitorStarted_ is false, so the full refresh runs, including the permission
        // re-read.
        if (wasAllowed && monitorStarted_) {
            return;
        }
        refreshHotkeyMonitor(source);
        return;
    }
    // Covers dictations that have not yet left recording; a finalizing, cleanup-pending or
    // injecting dictation is left to finish.
    const bool startingDictation = press_.pendingSessionStart || !press_.tapToggleBringUpState.isIdle() ||
                                   published_.progressPhase.get() == DictationProgressPhase::recording ||
                                   published_.state->is(DictationSessionState::Kind::recording);
    if (startingDictation) {
        recordTrace("session_cancelled_for_hotkey_activation_gate", machine().pendingOrLiveSessionID(), std::nullopt,
                    "source=" + std::string(source) + " state=" + std::string(published_.state->traceName()));
        handlers_.press.cancelStartBeforeRecording(kOnboardingCancelMessage);
    }
    activationAllowed_ = false;
    // An active guided capture is finished before the monitor stops, so the capture does not keep
    // waiting for events that will not come.
    if (context_.hotkeyDiagnostics().phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing) {
        context_.hotkeyDiagnostics().finishCapture();
    }
    if (dependencies_.hotkeyMonitor) {
        dependencies_.hotkeyMonitor->stop();
    }
    // Also clears any registration failure and its detail, so a closed gate never leaves the
    // hotkeyRegistration reason behind.
    markHotkeyMonitorAwaitingOnboarding();
    recordTrace("hotkey_monitor_stopped", std::nullopt, std::nullopt,
                "source=" + std::string(source) + " reason=onboarding");
}

void HotkeyControl::selectHotkeyPreset(GlobalHotkeyShortcutPreset preset) {
    assertOnMain();
    if (shouldDeferHotkeyReconfiguration()) {
        published_.lastErrorMessage = std::string(kPresetChangeDuringDictationMessage);
        return;
    }
    // A custom shortcut is registered again every time: what is stored under it may have changed.
    if (preset == published_.selectedHotkeyPreset.get() && preset != GlobalHotkeyShortcutPreset::custom) {
        return;
    }
    if (context_.hotkeyDiagnostics().phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing) {
        context_.hotkeyDiagnostics().finishCapture();
    }
    // With the gate closed the choice is only published and stored; registration waits until
    // setHotkeyActivationAllowed(true) refreshes the monitor.
    if (!activationAllowed_) {
        storeSelectedHotkeyPreset(preset);
        markHotkeyMonitorAwaitingOnboarding();
        published_.lastHotkeyDebugMessage = "Global shortcut selected. It will become active after onboarding.";
        published_.lastErrorMessage = std::nullopt;
        return;
    }
    // Cleared before the attempt; both outcomes below set it again through a mark helper.
    monitorStarted_ = false;
    if (dependencies_.hotkeyMonitor) {
        try {
            dependencies_.hotkeyMonitor->start(preset, false);
        } catch (const std::exception& error) {
            published_.lastErrorMessage = std::string(error.what());
            published_.lastHotkeyDebugMessage = "The selected shortcut could not be registered. Dictation kept " +
                                                std::string(displayName(published_.selectedHotkeyPreset.get())) + ".";
            markHotkeyRegistrationFailed(error, kSelectedMonitorFailedStatus);
            // Then the reinstall below, if it succeeds, marks the monitor running and sends
            // recovered. The degraded state can therefore be brief, while lastErrorMessage and the
            // debug message still describe the rejected preset.
            transition(DictationSessionEvent::degraded({DictationBlockingReason::hotkeyRegistration}));
            // The failed start left nothing registered: the previous shortcut goes back in.
            startHotkeyMonitor(false);
            return;
        }
    }
    // Published and stored only after a successful start, so a failed preset never reaches the
    // defaults.
    storeSelectedHotkeyPreset(preset);
    markHotkeyMonitorRunning();
    published_.lastHotkeyDebugMessage = "Global shortcut updated to " + std::string(displayName(preset)) + ".";
    published_.lastErrorMessage = std::nullopt;
    recoverFromRegistrationFailure();
}

void HotkeyControl::storeSelectedHotkeyPreset(GlobalHotkeyShortcutPreset preset) {
    published_.selectedHotkeyPreset = preset;
    // A failed write is only logged.
    if (const auto stored = defaults_->set(kSelectedGlobalHotkeyPresetKey, std::string(rawValue(preset))); !stored) {
        // The preset holds for this run; the next launch reads the previous one.
        logger_.error("hotkey_preset_store_failed", {{"shortcut", rawValue(preset), platform::Privacy::publicValue}});
    }
}

// Together the three mark helpers keep monitorStarted_ and registrationFailed_ from both being
// true, and each writes hotkeyMonitorStatus.
void HotkeyControl::markHotkeyMonitorRunning() {
    monitorStarted_ = true;
    registrationFailed_ = false;
    failureDetail_.reset();
    published_.hotkeyMonitorStatus = std::string(kMonitorRunningStatus);
}

void HotkeyControl::markHotkeyRegistrationFailed(const std::exception& error, std::string_view status) {
    registrationFailed_ = true;
    monitorStarted_ = false;
    // The detail is derived from the thrown error; the other two helpers reset it.
    failureDetail_ = hotkeyDiagnosticDetailForMonitorError(error);
    published_.hotkeyMonitorStatus = std::string(status);
}

void HotkeyControl::markHotkeyMonitorAwaitingOnboarding() {
    monitorStarted_ = false;
    registrationFailed_ = false;
    failureDetail_.reset();
    published_.hotkeyMonitorStatus = std::string(kMonitorOnboardingStatus);
}

void HotkeyControl::recoverFromRegistrationFailure() {
    // Only a degraded state is recovered, and microphone permission is not considered.
    // syncEscapeCapture runs after every successful registration, whether or not a transition
    // happened.
    if (published_.state->is(DictationSessionState::Kind::degraded) && blockingReasons(false).empty()) {
        transition(DictationSessionEvent::recovered());
    }
    machine().syncEscapeCapture();
}

bool HotkeyControl::hasUsableHotkey() const {
    assertOnMain();
    const auto preset = published_.selectedHotkeyPreset.get();
    if (preset == GlobalHotkeyShortcutPreset::noHotkey) {
        return false;
    }
    // For example, custom with nothing stored gives false even when the monitor reports it
    // started.
    if (preset == GlobalHotkeyShortcutPreset::custom && !CustomHotkeyStore::load(*defaults_)) {
        return false;
    }
    return published_.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized && monitorStarted_ &&
           !registrationFailed_ && handlers_.gates.isMemoryAdmissionOpenNow();
}

// Reasons come in a fixed order, registration first. An empty result means nothing here blocks
// dictation.
std::vector<DictationBlockingReason> HotkeyControl::blockingReasons(bool includeMicrophone) const {
    std::vector<DictationBlockingReason> reasons;
    if (registrationFailed_) {
        reasons.push_back(DictationBlockingReason::hotkeyRegistration);
    }
    if (includeMicrophone && published_.microphonePermissionStatus.get() != MicrophonePermissionStatus::authorized) {
        reasons.push_back(DictationBlockingReason::microphonePermission);
    }
    return reasons;
}

void HotkeyControl::install() {
    if (!dependencies_.hotkeyMonitor) {
        return;
    }
    // The journal hears every event, also once the coordinator is gone; the timeline and a guided capture only while
    // it lives.
    dependencies_.hotkeyMonitor->onDiagnosticEvent =
        [weak = weakThis(), journal = std::weak_ptr(dependencies_.supportJournal)](HotkeyMonitorDiagnosticEvent event) {
            if (const auto coordinator = weak.lock()) {
                coordinator->recordHotkeyDiagnosticEvent(event);
            }
            if (const auto held = journal.lock()) {
                held->recordHotkeyEvent(event);
            }
            // The handler is locked again rather than reusing the first lock. Only events marked
            // as part of a guided capture reach the diagnostics controller.
            if (const auto coordinator = weak.lock(); coordinator && event.wasGuidedCapture) {
                coordinator->context_.hotkeyDiagnostics().ingestMonitorEvent(event);
            }
        };
}

// The facts are collected fresh for each event. The frontmost application, registered preset and
// custom shortcut are optional, and with no timeline the facts are built but dropped.
void HotkeyControl::recordHotkeyDiagnosticEvent(const HotkeyMonitorDiagnosticEvent& event) {
    assertOnMain();
    HotkeySupportFacts facts;
    facts.monitorStarted = monitorStarted_;
    facts.registrationFailed = registrationFailed_;
    facts.accessibility = published_.accessibilityPermissionStatus.get();
    facts.activationMode = published_.recordingActivationMode.get();
    facts.microphone = published_.microphonePermissionStatus.get();
    facts.selectedPreset = published_.selectedHotkeyPreset.get();
    if (const auto frontmost = dependencies_.workspace.frontmostApplication()) {
        facts.frontmostBundleIdentifier = frontmost->bundleIdentifier;
    }
    facts.applicationActive = dependencies_.application.isActive();
    if (dependencies_.hotkeyMonitor) {
        facts.registeredPreset = dependencies_.hotkeyMonitor->registeredShortcut();
    }
    // Read from the defaults whatever preset is selected, as the key code and Carbon modifier
    // pair.
    if (const auto custom = CustomHotkeyStore::load(*defaults_)) {
        facts.customShortcut = std::pair{custom->keyCode, custom->carbonModifiers};
    }
    if (dependencies_.ordinaryHotkeyTimeline) {
        dependencies_.ordinaryHotkeyTimeline->append(event, published_.state->traceName(),
                                                     hotkeySupportSnapshot(facts));
    }
}

void HotkeyControl::setRecordingActivationMode(RecordingActivationMode mode) {
    assertOnMain();
    // An unchanged mode returns without a trace.
    if (mode == published_.recordingActivationMode.get()) {
        return;
    }
    const std::string word(rawValue(mode));
    // Between dictations means idle or done, no pending start, no bound session and an idle
    // tap-toggle bring-up.
    const bool betweenDictations = (published_.state->is(DictationSessionState::Kind::idle) ||
                                    published_.state->is(DictationSessionState::Kind::done)) &&
                                   !press_.pendingSessionStart && !binding_.sessionID &&
                                   press_.tapToggleBringUpState.isIdle();
    if (!betweenDictations) {
        recordTrace("recording_activation_mode_change_refused", machine().liveSessionID(), std::nullopt,
                    "requested=" + word + " state=" + std::string(published_.state->traceName()) +
                        " reason=session_active");
        return;
    }
    if (context_.hotkeyDiagnostics().phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing) {
        context_.hotkeyDiagnostics().finishCapture();
    }
    // Published before the store, so the mode stays in effect for this run even when the write
    // fails.
    published_.recordingActivationMode = mode;
    if (const auto stored = storeRecordingActivationMode(mode, *defaults_); !stored) {
        // The mode holds for this run; the next launch reads the previous one.
        logger_.error("recording_activation_mode_store_failed", {{"mode", word, platform::Privacy::publicValue}});
    }
    recordTrace("recording_activation_mode_changed", machine().liveSessionID(), std::nullopt, "mode=" + word);
}

} // namespace orvane
