// The graph's session: the dictation session coordinator over the services built before it, with the graph's
// providers (memory and disk admission, the microphone permission, the transcription model, the live capture spool),
// the warm-up of lazily built accessibility trees, and the roles the runtime asks of it; and the window hooks it calls.
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/CaptureDiskAdmission.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/InjectionRescueServices.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/injection/targeting/SelectionProbeService.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"
#include "orvane/records/TextOptionStores.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/session/rules/MicrophonePermissionClosures.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/memory/MemoryFootprintBreakdown.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/runtime/MemorySafetyHooks.h"
#include "orvane/shell/windows/DictationWindowManager.h"

namespace orvane {

namespace {

concurrency::Task<void> presentMemoryRefusal(WindowRequests& windows) {
    windows.presentMemoryRefusal();
    co_return;
}

} // namespace

void AppGraph::buildSessionCoordinator() {
    hotkeyTimeline_ = std::make_shared<OrdinaryHotkeyDiagnosticTimelineBuffer>(
        [&clocks = runtime_.clocks()] { return clocks.wallNow(); }, launchID_.lowerString(),
        platform_.process.bundleIdentifier());

    platform::Crypto& crypto = platform_.crypto;
    platform::SystemState& systemState = platform_.systemState;
    const std::filesystem::path privateRoot = foundation_.privateFiles->privateRoot();
    ChannelDefaults& defaults = *foundation_.channelDefaults;
    platform::NotificationCenter& notifications = platform_.notificationCenter;
    const platform::Logger asr = foundation_.loggers.asr;
    InjectionRescueServices& rescues = *injectionRescues_;
    const CaptureSpoolServices& spool = *captureSpool_;
    DictationSessionCoordinator::Dependencies dependencies{
        .runtime = serviceRuntime_,
        .log = platform_.log,
        .logSubsystem = loggerSubsystem(platform_.process),
        .defaults = foundation_.channelDefaults,
        .process = platform_.process,
        .permissions = platform_.permissions,
        .workspace = platform_.workspace,
        .application = platform_.application,
        .keyboard = platform_.keyboard,
        .makeUuid = [&crypto] { return crypto.randomUuid(); },
        .appendLaunchTrace = appendLaunchTrace_,
        .transcriptionManager = transcriptionManager_,
        .undoCancelTranscriptionOperation = {},
        .undoCancelDeliveryOperation = {},
        .hotkeyActivationAllowed = false,
        .hotkeyDiagnostics = *hotkeyDiagnostics_,
        .memoryAdmissionProvider = MemorySafetyHooks::admissionProvider(memorySafetyController_),
        .memoryAdmissionBlockReasonProvider = MemorySafetyHooks::blockReasonProvider(memorySafetyController_),
        .captureDiskAdmissionProvider =
            [&systemState, privateRoot] { return evaluateCaptureDiskAdmission(systemState, privateRoot); },
        .historyStore = *historyStore_,
        .captureService = audioCapture_,
        .installCaptureCallbacks =
            [capture = std::weak_ptr<AudioCaptureService>(audioCapture_)](AudioCaptureCallbacks callbacks) {
                if (const auto service = capture.lock())
                    service->setCallbacks(std::move(callbacks));
            },
        .microphonePermissionStatusProvider = makeMicrophonePermissionStatusProvider(platform_.permissions),
        .microphonePermissionRequest = makeMicrophonePermissionRequest(platform_.permissions, runtime_.main()),
        .hotkeyMonitor = hotkeyMonitor_,
        .mediaPauseService = mediaPause_,
        .textInjectionService = textInjection_,
        .traceRecorder = traceRecorder_,
        .holdActivationTracker = activationTracker_,
        .selectionProbeService = selectionProbe_,
        .ordinaryHotkeyTimeline = hotkeyTimeline_,
        .supportJournal = supportJournal_,
        .pasteboard = platform_.pasteboard,
        // Builds of the public release dictate with the default model whatever is stored.
        .loadTranscriptionModel =
            [&defaults, &notifications, asr] {
                return TranscriptionModelStore::load(defaults, true, false, notifications, asr);
            },
        .realtimeSessionFactory =
            RealtimeVivoraCaptureBridge::defaultSessionFactory(platform_.network.webSockets, serviceRuntime_),
        .selfActivationLog = selfActivationLog_,
        // The Chromium keeper's stimulus, carried from the press (or a re-target) to the delivery.
        .warmStimulus =
            [&rescues](std::int32_t pid, const std::optional<std::string>& bundle, bool secureTextField) {
                return rescues.warmKeeper().stimulate(pid, bundle, secureTextField);
            },
        .liveCaptureSpoolProvider =
            [&spool](const std::string& namespaceDirectoryName) { return spool.holdsSpoolOf(namespaceDirectoryName); },
        .technicalReportGathering = technicalReportGathering_,
    };
    coordinator_ = DictationSessionCoordinator::make(std::move(dependencies));
    configureSessionCoordinator();
}

void AppGraph::configureSessionCoordinator() {
    DictationSessionCoordinator& coordinator = *coordinator_;
    coordinator.setCaptureRecoveryPrivacyDiscards(captureSpool_->privacyDiscards);
    coordinator.countIdleActivityIn(&idleActivityCounters_);
    platform::SystemState& systemState = platform_.systemState;
    coordinator.setProcessMemoryBreakdownProvider(
        [&systemState] { return MemoryFootprintBreakdown::measure(systemState).logFields(); });
    // The port outlives the graph; the coordinator only borrows it.
    coordinator.setCloudDeliveryNetworkPathMonitors(
        std::shared_ptr<platform::NetworkPathMonitorFactory>(std::shared_ptr<void>(), &platform_.network.networkPaths));
    coordinator.setTextCleanupSession(httpSession_);
}

void AppGraph::installWindowHooks() {
    // The refusal is presented in a turn of its own, once the press that was refused has been handled.
    coordinator_->setOnMemoryHotkeyRefusal([this] {
        if (windowManager_)
            scope_.spawn(runtime_.main(), presentMemoryRefusal(*windowManager_));
    });
}

} // namespace orvane
