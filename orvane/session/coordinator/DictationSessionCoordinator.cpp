#include "orvane/session/coordinator/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/diagnostics/trace/SessionTraceEntry.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/SelfActivationLog.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/SelectionProbeService.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"
#include "orvane/session/rules/InjectionTimingClientBuild.h"
#include "orvane/session/rules/SessionPermissionStatus.h"
#include "orvane/session/rules/TranscriptText.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/Application.h"
#include "platform/Permissions.h"
#include "platform/Process.h"

#include <cassert>
#include <cstdint>
#include <sstream>

namespace orvane {

std::shared_ptr<DictationSessionCoordinator> DictationSessionCoordinator::make(Dependencies dependencies) {
    std::shared_ptr<DictationSessionCoordinator> coordinator(new DictationSessionCoordinator(std::move(dependencies)));
    coordinator->install();
    return coordinator;
}

DictationSessionCoordinator::DictationSessionCoordinator(Dependencies dependencies)
    : runtime_(dependencies.runtime), log_(dependencies.log), logSubsystem_(std::move(dependencies.logSubsystem)),
      defaults_(std::move(dependencies.defaults)), process_(dependencies.process),
      permissions_(dependencies.permissions), workspace_(dependencies.workspace),
      application_(dependencies.application), keyboard_(dependencies.keyboard),
      makeUuid_(std::move(dependencies.makeUuid)), appendLaunchTrace_(std::move(dependencies.appendLaunchTrace)),
      injectionTimingClientBuild_(orvane::injectionTimingClientBuild(dependencies.process)),
      transcriptionManager_(std::move(dependencies.transcriptionManager)),
      undoCancelTranscriptionOperation_(std::move(dependencies.undoCancelTranscriptionOperation)),
      undoCancelDeliveryOperation_(std::move(dependencies.undoCancelDeliveryOperation)),
      hotkeyActivationAllowed_(dependencies.hotkeyActivationAllowed),
      hotkeyDiagnostics_(dependencies.hotkeyDiagnostics),
      memoryAdmissionProvider_(std::move(dependencies.memoryAdmissionProvider)),
      memoryAdmissionBlockReasonProvider_(std::move(dependencies.memoryAdmissionBlockReasonProvider)),
      captureDiskAdmissionProvider_(std::move(dependencies.captureDiskAdmissionProvider)),
      historyStore_(dependencies.historyStore), captureService_(std::move(dependencies.captureService)),
      installCaptureCallbacks_(std::move(dependencies.installCaptureCallbacks)),
      microphonePermissionStatusProvider_(std::move(dependencies.microphonePermissionStatusProvider)),
      microphonePermissionRequest_(std::move(dependencies.microphonePermissionRequest)),
      published_(sessionMicrophonePermissionStatus(dependencies.permissions.microphoneAuthorization()),
                 sessionAccessibilityPermissionStatus(dependencies.permissions.isAccessibilityTrusted(false)),
                 loadSelectedGlobalHotkeyPreset(*defaults_).preset, loadRecordingActivationMode(*defaults_)),
      logger_(log_, logSubsystem_, std::string(kLogCategory)), hotkeyMonitor_(std::move(dependencies.hotkeyMonitor)),
      mediaPauseService_(std::move(dependencies.mediaPauseService)),
      textInjectionService_(std::move(dependencies.textInjectionService)),
      traceRecorder_(std::move(dependencies.traceRecorder)),
      holdActivationTracker_(std::move(dependencies.holdActivationTracker)),
      selectionProbeService_(std::move(dependencies.selectionProbeService)),
      ordinaryHotkeyTimeline_(std::move(dependencies.ordinaryHotkeyTimeline)),
      supportJournal_(std::move(dependencies.supportJournal)), activeSessionID_(makeUuid_()),
      recoverable_(published_.lastRecoverableTranscript,
                   [this](const std::optional<std::string>& text) { return isReadyInsertionTranscript(text); }),
      undoHolds_([this](const HeldUndoAudio& audio) { return pendingResultOwnsSpoolOf(audio); }),
      readyResults_(historyStore_,
                    [this](std::string_view event, const platform::Uuid& requestID, std::string details) {
                        recordTrace(event, requestID, std::nullopt, details);
                    }),
      permissionPolling_(runtime_.main()), liveCaptureSpoolProvider_(std::move(dependencies.liveCaptureSpoolProvider)),
      pasteboard_(dependencies.pasteboard), loadTranscriptionModel_(std::move(dependencies.loadTranscriptionModel)),
      realtimeSessionFactory_(std::move(dependencies.realtimeSessionFactory)),
      selfActivationLog_(dependencies.selfActivationLog ? std::move(dependencies.selfActivationLog)
                                                        : std::make_shared<const SelfActivationLog>()),
      warmStimulus_(std::move(dependencies.warmStimulus)),
      technicalReport_({.main = runtime_.main(),
                        .supportJournal = supportJournal_,
                        .transcriptionManager = transcriptionManager_,
                        .hotkeyTimeline = ordinaryHotkeyTimeline_,
                        .gathering = std::move(dependencies.technicalReportGathering)}) {
    assertOnMain();
}

DictationSessionCoordinator::~DictationSessionCoordinator() {
    // Tasks hold the coordinator weakly and would do nothing once it is gone; cancelling them lets those still asleep
    // end now instead of lingering on their executor.
    for (auto* task :
         {&binding_.stopCaptureTask, &binding_.deadlineTask, &finalization_.task, &finalization_.watchdogTask,
          &finalization_.delayedTranscribingTask, &progressResetTask_, &returnToIdleTask_}) {
        if (*task) {
            (*task)->cancel();
        }
    }
    undoInFlight_.cancelTask();
    if (selectionProbeTask_) {
        selectionProbeTask_->cancel();
    }
}

void DictationSessionCoordinator::install() {
    installComponents();
    installPublishedHooks();
    installTraceEntry();
    logInitialization();
    installHooks();
    transition(DictationSessionEvent::warmupFinished());
    refreshPermissionStatuses();
    syncProgressPhase();
    recordTrace("coordinator_initialized", std::nullopt, std::nullopt, kInitializedTraceDetails);
    // The monitor is asked to register the shortcut only after the initializer has returned, on the main executor.
    runtime_.main().post([weak = weak_from_this()] {
        if (const auto coordinator = weak.lock()) {
            coordinator->refreshHotkeyMonitor(kInitialRefreshSource);
        }
    });
}

void DictationSessionCoordinator::installPublishedHooks() {
    // Every assignment of the state re-evaluates the Escape capture, whoever makes it.
    ownPublishedHooks_.push_back(
        published_.state.onDidChange([this](const DictationSessionState&) { syncEscapeCapture(); }));
    ownPublishedHooks_.push_back(published_.progressPhase.onWillChange(
        [this](const DictationProgressPhase&) { phaseBeforeChange_ = published_.progressPhase.get(); }));
    ownPublishedHooks_.push_back(published_.progressPhase.onDidChange(
        [this](const DictationProgressPhase&) { progressPhaseDidChange(phaseBeforeChange_); }));
}

void DictationSessionCoordinator::logInitialization() {
    std::ostringstream identity;
    identity << static_cast<const void*>(this);
    const int pid = process_.processId();
    const std::string bundlePath = process_.bundlePath().string();
    logger_.info("coordinator_init", {{"pid", pid}, {"coord_id", identity.str()}, {"bundle_path", bundlePath}});
    if (appendLaunchTrace_) {
        appendLaunchTrace_("coordinator_init pid=" + std::to_string(pid) + " coord_id=" + identity.str() +
                           " bundle_path=" + bundlePath);
    }
}

void DictationSessionCoordinator::installHooks() {
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    installHotkeyRoutingHooks();
    // Support events become trace events; what waited for the sink is replayed and a startup loss reported once.
    if (supportJournal_) {
        supportJournal_->attachSink(traceEntry_->journalSink());
    }
    installHotkeyDiagnosticHook();
    installLifecycleObservers();
    // One struct for the capture service, installed once before its first start.
    if (installCaptureCallbacks_) {
        auto callbacks = captureProgressCallbacks();
        callbacks.onAudioSamples = realtime_->sampleHook();
        installCaptureCallbacks_(std::move(callbacks));
    }
    installReadyResultHooks();
    if (hotkeyMonitor_) {
        hotkeyDiagnostics_.onCaptureStateChanged =
            [monitor = std::weak_ptr<GlobalHotkeyMonitor>(hotkeyMonitor_)](bool active) {
                if (const auto held = monitor.lock()) {
                    held->setDiagnosticCaptureActive(active);
                }
            };
        hotkeyMonitor_->isCancelGestureExpected = [weak] {
            const auto coordinator = weak.lock();
            return coordinator && coordinator->isEscapeCancelGestureExpected();
        };
        hotkeyMonitor_->onEscapeCancelArm = [weak] {
            if (const auto coordinator = weak.lock()) {
                coordinator->armInFlightEscapeCancel();
            }
        };
    }
}

void DictationSessionCoordinator::setFeedbackContentOwnershipProvider(std::function<bool()> provider) {
    feedbackContentOwnershipProvider_ = provider ? std::move(provider) : [] { return false; };
}

void DictationSessionCoordinator::assertOnMain() const {
    assert(runtime_.main().isCurrent() && "the session coordinator belongs to the main thread");
}

bool DictationSessionCoordinator::pendingResultOwnsSpoolOf(const HeldUndoAudio& audio) const {
    const auto& pending = readyResults_.pending();
    if (!pending) {
        return false;
    }
    // An undo's result has a session ID of its own but carries the held audio's lease on.
    const auto& lease = audio.captureResult.recoveryLease;
    return pending->requestID == audio.sessionID || (lease && pending->recoveryLease == lease);
}

bool DictationSessionCoordinator::escapeCancelInFlightEnabled() const {
    return orvane::escapeCancelInFlightEnabled(*defaults_, process_);
}

bool DictationSessionCoordinator::undoCancelBannerEnabled() const {
    return orvane::undoCancelBannerEnabled(*defaults_, process_);
}

std::size_t DictationSessionCoordinator::wordCount(std::string_view text) {
    return transcriptWordCount(text);
}

} // namespace orvane
