// The graph's session: the dictation session coordinator over the services built before it, with the graph's
// providers (memory and disk admission, the microphone permission, the transcription model, the live capture spool),
// the warm-up of lazily built accessibility trees, the window hook it calls after a refused press, and one part of its
// dependencies per handler.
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
#include "orvane/session/handlers/SessionHandlers.h"
#include "orvane/session/rules/MicrophonePermissionClosures.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/memory/MemoryFootprintBreakdown.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/runtime/MemorySafetyHooks.h"
#include "orvane/shell/windows/DictationWindowManager.h"

namespace orvane {

namespace {

// A coroutine, so that onMemoryHotkeyRefusal can spawn it as a task. The refusal is then shown
// when the task runs on main, not inside the handler of the refused press.
concurrency::Task<void> presentMemoryRefusal(WindowRequests& windows) {
    windows.presentMemoryRefusal();
    co_return;
}

} // namespace

// The coordinator dereferences historyStore_, hotkeyDiagnostics_, injectionRescues_ and
// captureSpool_. The history, feedback-independent hotkey, injection and spool services must
// therefore already exist when this runs.
void AppGraph::buildSessionCoordinator() {
    // The timeline is built here because the coordinator's hotkey part takes it. It stamps entries
    // with the wall clock and tags them with this launch's ID in lowercase and the bundle
    // identifier.
    hotkeyTimeline_ = std::make_shared<OrdinaryHotkeyDiagnosticTimelineBuffer>(
        [&clocks = runtime_.clocks()] { return clocks.wallNow(); }, launchID_.lowerString(),
        platform_.process.bundleIdentifier());

    platform::Crypto& crypto = platform_.crypto;
    platform::SystemState& systemState = platform_.systemState;
    // The private root is copied into the disk-admission closure, so each admission check measures
    // free space at that path no matter what later happens to this local.
    const std::filesystem::path privateRoot = foundation_.privateFiles->privateRoot();
    ChannelDefaults& defaults = *foundation_.channelDefaults;
    platform::NotificationCenter& notifications = platform_.notificationCenter;
    // The logger is copied into the model-loading closure, while the defaults and notification
    // center are captured by reference.
    const platform::Logger asr = foundation_.loggers.asr;
    InjectionRescueServices& rescues = *injectionRescues_;
    const CaptureSpoolServices& spool = *captureSpool_;
    // One stimulus closure serves both the gates and the delivery, so the press and the delivery
    // reach the same warm keeper of the rescues. The rescues are held by reference and must
    // outlive the coordinator.
    const auto warmStimulus = [&rescues](std::int32_t pid, const std::optional<std::string>& bundle,
                                         bool secureTextField) {
        return rescues.warmKeeper().stimulate(pid, bundle, secureTextField);
    };
    platform::SystemState& memory = platform_.systemState;
    coordinator_ = DictationSessionCoordinator::make({
        .session =
            {
                .runtime = serviceRuntime_,
                .log = platform_.log,
                .logSubsystem = loggerSubsystem(platform_.process),
                .defaults = foundation_.channelDefaults,
                .process = platform_.process,
                .makeUuid = [&crypto] { return crypto.randomUuid(); },
                .appendLaunchTrace = appendLaunchTrace_,
                .historyStore = *historyStore_,
                .transcriptionManager = transcriptionManager_,
                .textInjectionService = textInjection_,
                .hotkeyDiagnostics = *hotkeyDiagnostics_,
                .traceRecorder = traceRecorder_,
            },
        .hotkeys =
            {
                .hotkeyActivationAllowed = false,
                .permissions = platform_.permissions,
                .workspace = platform_.workspace,
                .application = platform_.application,
                .hotkeyMonitor = hotkeyMonitor_,
                .microphonePermissionStatusProvider = makeMicrophonePermissionStatusProvider(platform_.permissions),
                .ordinaryHotkeyTimeline = hotkeyTimeline_,
                .supportJournal = supportJournal_,
            },
        .gates = {
            .memoryAdmissionProvider = MemorySafetyHooks::admissionProvider(memorySafetyController_),
            .memoryAdmissionBlockReasonProvider = MemorySafetyHooks::blockReasonProvider(memorySafetyController_),
            .captureDiskAdmissionProvider =
                [&systemState, privateRoot] { return evaluateCaptureDiskAdmission(systemState, privateRoot); },
            .workspace = platform_.workspace,
            .selectionProbeService = selectionProbe_,
            .pasteboard = platform_.pasteboard,
            // Builds of the public release dictate with the default model whatever is stored.
            .loadTranscriptionModel =
                [&defaults, &notifications, asr] {
                    return TranscriptionModelStore::load(defaults, true, false, notifications, asr);
                },
            // The Chromium keeper's stimulus, carried from the press (or a re-target) to the delivery.
            .warmStimulus = warmStimulus,
            .processMemoryBreakdownProvider =
                [&memory] { return MemoryFootprintBreakdown::measure(memory).logFields(); },
            // The refusal is presented in a turn of its own, once the press that was refused has been handled.
            .onMemoryHotkeyRefusal =
                [this] {
                    // Nothing is presented when no window manager exists. Otherwise the
                    // presentation runs as a task of the graph's scope on main, so the scope's
                    // stop also covers it.
                    if (windowManager_)
                        scope_.spawn(runtime_.main(), presentMemoryRefusal(*windowManager_));
                },
            .idleActivityCounters = &idleActivityCounters_,
        },
        .capture =
            {
                .captureService = audioCapture_,
                .installCaptureCallbacks =
                    [capture = std::weak_ptr<AudioCaptureService>(audioCapture_)](AudioCaptureCallbacks callbacks) {
                        // The capture service is held weakly, so installing callbacks does not
                        // keep it alive, and a call after it is released does nothing.
                        if (const auto service = capture.lock())
                            service->setCallbacks(std::move(callbacks));
                    },
                .microphonePermissionRequest = makeMicrophonePermissionRequest(platform_.permissions, runtime_.main()),
                .mediaPauseService = mediaPause_,
                .realtimeSessionFactory =
                    RealtimeVivoraCaptureBridge::defaultSessionFactory(platform_.network.webSockets, serviceRuntime_),
            },
        .finalization = {.textCleanupSession = httpSession_},
        .delivery =
            {
                .keyboard = platform_.keyboard,
                .workspace = platform_.workspace,
                .pasteboard = platform_.pasteboard,
                .holdActivationTracker = activationTracker_,
                .selfActivationLog = selfActivationLog_,
                .warmStimulus = warmStimulus,
            },
        .undo = {.transcriptionOperation = {}, .deliveryOperation = {}, .pasteboard = platform_.pasteboard},
        .results =
            {
                .liveCaptureSpoolProvider =
                    [&spool](const std::string& namespaceDirectoryName) {
                        // The spool is captured by reference. For a given namespace directory
                        // name, it answers whether a live capture spool still belongs to that
                        // namespace.
                        return spool.holdsSpoolOf(namespaceDirectoryName);
                    },
                .captureRecoveryPrivacyDiscards = captureSpool_->privacyDiscards,
                // The port outlives the graph; the session only borrows it.
                .networkPathMonitors = std::shared_ptr<platform::NetworkPathMonitorFactory>(
                    std::shared_ptr<void>(), &platform_.network.networkPaths),
                .idleActivityCounters = &idleActivityCounters_,
            },
        .technicalReportGathering = technicalReportGathering_,
    });
}

} // namespace orvane
