/*
 * Keeps the coordinator in step with the application and the system: it reads permission states,
 * reacts to launch and activation, feeds hotkey monitor diagnostics to the timeline, journal and
 * guided capture, and switches the recording activation mode. The lifecycle observers post their
 * work to the main executor through a weak reference. The diagnostic hook, by contrast, calls
 * straight in, and recordHotkeyDiagnosticEvent asserts it is on main. A mode change is refused
 * while any dictation is under way and is stored to defaults after it takes effect.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureControlling.h"
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/session/rules/HotkeySupportSnapshot.h"
#include "orvane/session/rules/SessionPermissionStatus.h"
#include "platform/Application.h"
#include "platform/Permissions.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

// These labels are passed to refreshHotkeyMonitor so its traces tell the callers apart.
constexpr std::string_view kDidFinishLaunchingSource = "did_finish_launching";
constexpr std::string_view kDidBecomeActiveSource = "app_did_become_active";

} // namespace

void DictationSessionCoordinator::refreshPermissionStatuses() {
    assertOnMain();
    // An injected provider takes precedence over the platform reading for the microphone.
    published_.microphonePermissionStatus =
        microphonePermissionStatusProvider_ ? microphonePermissionStatusProvider_()
                                            : sessionMicrophonePermissionStatus(permissions_.microphoneAuthorization());
    // The accessibility check passes false, so no system prompt appears during a refresh.
    published_.accessibilityPermissionStatus =
        sessionAccessibilityPermissionStatus(permissions_.isAccessibilityTrusted(false));
    // A warm-up is scheduled only when the microphone is authorized and a capture service exists.
    if (published_.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized && captureService_) {
        captureService_->scheduleWarmUp(); // the capture service decides whether a warm-up is due
    }
}

void DictationSessionCoordinator::installLifecycleObservers() {
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    concurrency::MainExecutor& main = runtime_.main();
    // The handles returned by addObserver are kept in lifecycleObservers_ together with the
    // coordinator.
    lifecycleObservers_.push_back(
        application_.addObserver(platform::ApplicationEvent::didFinishLaunching, [weak, &main] {
            main.post([weak] {
                if (const auto coordinator = weak.lock()) {
                    coordinator->refreshHotkeyMonitor(kDidFinishLaunchingSource);
                }
            });
        }));
    lifecycleObservers_.push_back(application_.addObserver(platform::ApplicationEvent::didBecomeActive, [weak, &main] {
        main.post([weak] {
            if (const auto coordinator = weak.lock()) {
                // On activation, cloud delivery replay is scheduled before the hotkey monitor is
                // refreshed.
                coordinator->cloudDelivery_->scheduleReplay();
                coordinator->refreshHotkeyMonitor(kDidBecomeActiveSource);
            }
        });
    }));
}

void DictationSessionCoordinator::installHotkeyDiagnosticHook() {
    if (!hotkeyMonitor_) {
        return;
    }
    // The journal hears every event, also once the coordinator is gone; the timeline and a guided capture only while
    // it lives.
    hotkeyMonitor_->onDiagnosticEvent = [weak = weak_from_this(),
                                         journal = std::weak_ptr(supportJournal_)](HotkeyMonitorDiagnosticEvent event) {
        // Each event goes to the timeline first, then the journal, then the guided capture. The
        // coordinator is locked again for the last step because the journal call sits between.
        if (const auto coordinator = weak.lock()) {
            coordinator->recordHotkeyDiagnosticEvent(event);
        }
        if (const auto held = journal.lock()) {
            held->recordHotkeyEvent(event);
        }
        if (const auto coordinator = weak.lock(); coordinator && event.wasGuidedCapture) {
            coordinator->hotkeyDiagnostics_.ingestMonitorEvent(event);
        }
    };
}

// The facts are rebuilt for every event, including a fresh load of the custom shortcut from
// defaults. They are appended only when a timeline exists.
void DictationSessionCoordinator::recordHotkeyDiagnosticEvent(const HotkeyMonitorDiagnosticEvent& event) {
    assertOnMain();
    HotkeySupportFacts facts;
    facts.monitorStarted = hotkeyMonitorStarted_;
    facts.registrationFailed = hotkeyRegistrationFailed_;
    facts.accessibility = published_.accessibilityPermissionStatus.get();
    facts.activationMode = published_.recordingActivationMode.get();
    facts.microphone = published_.microphonePermissionStatus.get();
    facts.selectedPreset = published_.selectedHotkeyPreset.get();
    if (const auto frontmost = workspace_.frontmostApplication()) {
        facts.frontmostBundleIdentifier = frontmost->bundleIdentifier;
    }
    facts.applicationActive = application_.isActive();
    if (hotkeyMonitor_) {
        facts.registeredPreset = hotkeyMonitor_->registeredShortcut();
    }
    if (const auto custom = CustomHotkeyStore::load(*defaults_)) {
        facts.customShortcut = std::pair{custom->keyCode, custom->carbonModifiers};
    }
    if (ordinaryHotkeyTimeline_) {
        ordinaryHotkeyTimeline_->append(event, published_.state->traceName(), hotkeySupportSnapshot(facts));
    }
}

// Setting the current mode is a no-op. A different mode is accepted only between dictations,
// meaning idle or done, with no pending start, no bound session, and an idle tap-toggle bring-up.
void DictationSessionCoordinator::setRecordingActivationMode(RecordingActivationMode mode) {
    assertOnMain();
    if (mode == published_.recordingActivationMode.get()) {
        return;
    }
    const std::string word(rawValue(mode));
    const bool betweenDictations = (published_.state->is(DictationSessionState::Kind::idle) ||
                                    published_.state->is(DictationSessionState::Kind::done)) &&
                                   !press_.pendingSessionStart && !binding_.sessionID &&
                                   press_.tapToggleBringUpState.isIdle();
    if (!betweenDictations) {
        recordTrace("recording_activation_mode_change_refused", liveSessionID(), std::nullopt,
                    "requested=" + word + " state=" + std::string(published_.state->traceName()) +
                        " reason=session_active");
        return;
    }
    // An ongoing guided capture is closed first, so none of its events are recorded under the new
    // mode.
    if (hotkeyDiagnostics_.phase->kind == HotkeyDiagnosticsController::PhaseKind::capturing) {
        hotkeyDiagnostics_.finishCapture();
    }
    // The published mode changes before the store is tried, and a failed store does not revert it.
    published_.recordingActivationMode = mode;
    if (const auto stored = storeRecordingActivationMode(mode, *defaults_); !stored) {
        // The mode holds for this run; the next launch reads the previous one.
        logger_.error("recording_activation_mode_store_failed", {{"mode", word, platform::Privacy::publicValue}});
    }
    recordTrace("recording_activation_mode_changed", liveSessionID(), std::nullopt, "mode=" + word);
}

} // namespace orvane
