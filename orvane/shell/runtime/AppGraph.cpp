#include "orvane/shell/runtime/AppGraph.h"

#include "orvane/account/SupabaseAuthService.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/capture/SweepSpoolDirectories.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/feedback/FeedbackClient.h"
#include "orvane/feedback/FeedbackQueue.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "orvane/hud/DictationStatusHUDController.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/injection/pipeline/TextInjectionPipeline.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/rescues/InjectionRescueServices.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/injection/targeting/SelectionProbeService.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/memory/MemorySafetyEventLedger.h"
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"
#include "orvane/shell/runtime/ClientCrashDiagnosticReporter.h"
#include "orvane/shell/runtime/CrashDiagnosticUploader.h"
#include "orvane/shell/runtime/IdleMemoryReturn.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "orvane/shell/status/DictationStatusItemController.h"
#include "orvane/shell/status/MenuBarStatusItemOwner.h"
#include "orvane/shell/status/MenuBarVisibilitySetting.h"
#include "orvane/shell/status/UserDataDeletion.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "orvane/shell/windows/WindowContentFactory.h"
#include "orvane/transcription/TranscriptionManager.h"

#include "concurrency/Cancellation.h"

namespace orvane {

namespace {

platform::Uuid freshLaunchID(platform::Crypto& crypto) {
    try {
        return crypto.randomUuid();
    } catch (const platform::CryptoError&) {
        // The identifier only ties this launch's traces together; an all-zero one still does, for this launch.
        return platform::Uuid{};
    }
}

} // namespace

AppGraph::AppGraph(Dependencies dependencies)
    : runtime_(dependencies.runtime), platform_(dependencies.platform), scope_(runtime_),
      serviceRuntime_(runtime_, scope_), foundation_(FoundationServices::make({.process = platform_.process,
                                                                               .log = platform_.log,
                                                                               .preferences = platform_.preferences,
                                                                               .fileSystem = platform_.fileSystem,
                                                                               .crypto = platform_.crypto})),
      launchDiagnostics_(dependencies.launchDiagnostics), lifecycle_(dependencies.lifecycle),
      captureSpool_(dependencies.captureSpool), trace_(dependencies.trace),
      launchID_(launchDiagnostics_ ? launchDiagnostics_->lifecycle.launchID() : freshLaunchID(platform_.crypto)),
      appendLaunchTrace_(std::move(dependencies.appendLaunchTrace)) {
    if (!lifecycle_ && launchDiagnostics_) {
        lifecycle_ = &launchDiagnostics_->lifecycle;
    }
    if (!lifecycle_) {
        ownLifecycle_ = std::make_unique<AppLifecycleDiagnostics>(
            DiagnosticFileFolder::underPrivateRoot(*foundation_.privateFiles, "diagnostics/lifecycle-v1"), launchID_,
            [this] { return currentAppProcessIdentity(platform_.process, platform_.fileSystem); });
        lifecycle_ = ownLifecycle_.get();
    }
    if (!trace_) {
        ownTrace_ = std::make_unique<LaunchTrace>(platform_.fileSystem, runtime_.clocks());
        trace_ = ownTrace_.get();
    }
    if (!captureSpool_) {
        ownCaptureSpool_.emplace(
            CaptureSpoolServices::make(*foundation_.privateFiles, platform_.crypto, serviceRuntime_));
        captureSpool_ = &*ownCaptureSpool_;
    }
    // The one HTTP session of the backend's requests; a request that carries a bearer follows no redirect that leaves
    // its origin.
    platform::HttpSessionConfiguration httpConfiguration;
    httpConfiguration.redirectHandler = foundation_.redirectDelegate->handler();
    httpSession_ = platform_.network.http.makeSession(std::move(httpConfiguration));

    buildAccount();
    buildMemorySafety();
    buildTranscriptionManager();
    buildHotkeyDiagnostics();
    buildFeedback();
    buildHistory();
    buildCapture();
    buildDiagnostics();
    buildInjection();
    buildSessionCoordinator();
    buildCrashReporter();
    buildHistoryAdapter();
    // The update entry of the status menu and the settings targets the one action; the graph binds it at launch.
    manualUpdateAction_ = std::make_shared<TavrinManualUpdateAction>();
    buildWindowManager();
    buildHud();
    buildSupervisorClient();
    buildStatusItemController();
    updateActivation_ = std::make_unique<LaunchUpdateActivation>(
        LaunchUpdateActivation::Dependencies{.process = platform_.process,
                                             .updater = platform_.softwareUpdater,
                                             .alerts = platform_.alerts,
                                             .logger = foundation_.loggers.app});
    wireMemorySafety();
    buildIdleMemoryReturn(std::move(dependencies.returnFreeMemory));
}

AppGraph::~AppGraph() = default;

SessionLaunchRole& AppGraph::launchSession() {
    return *coordinator_;
}

SessionTechnicalReportRole& AppGraph::sessionTechnicalReport() {
    return *coordinator_;
}

SessionHudRole& AppGraph::sessionHud() {
    return *coordinator_;
}

void AppGraph::start() {
    if (std::exchange(started_, true))
        return;
    memorySafetyController_->start();
    if (supervisorClient_)
        supervisorClient_->activate();
    startSpoolSweep();
    startWarmUp();
}

std::vector<std::filesystem::path> AppGraph::captureSpoolSweepDirectories(const PrivateFileBoundary& files) {
    return {files.captureRecoveryDirectory(), files.captureRecoveryUnblockedDirectory()};
}

void AppGraph::startSpoolSweep() {
    // The queue lives as long as the graph: the task it runs must be able to finish, and the stop phase drains it.
    spoolSweepQueue_ = scope_.makeSerialQueue(std::string(kSpoolSweepQueueLabel));
    auto sweep = [](const PrivateFileBoundary& files) -> concurrency::Task<void> {
        const auto directories = captureSpoolSweepDirectories(files);
        sweepSpoolDirectories(files, directories);
        co_return;
    };
    scope_.spawn(*spoolSweepQueue_, sweep(*foundation_.privateFiles));
}

void AppGraph::startWarmUp() {
    auto warmUp = [](std::shared_ptr<TranscriptionManager> manager, std::shared_ptr<FeedbackQueue> feedback,
                     std::shared_ptr<IdleMemoryReturn> idleMemoryReturn) -> concurrency::Task<void> {
        // A quit before the warm-up began: preparing now would only start what the stop phase has already ended.
        if (concurrency::isCancelled())
            co_return;
        // The warm-up keeps the manager it was started with. Feedback queued by an earlier run is sent once the
        // transcription is prepared, so that it never competes with the first dictation's preparation.
        co_await manager->preload();
        if (feedback && !concurrency::isCancelled())
            co_await feedback->flush();
        // Launching has settled: what it allocated and let go of is handed back before the process waits.
        if (!concurrency::isCancelled())
            idleMemoryReturn->launchSettled();
    };
    scope_.spawn(runtime_.main(), warmUp(transcriptionManager_, feedbackQueue_, idleMemoryReturn_));
}

concurrency::Task<void> AppGraph::stop() {
    // What runs on its own stops first, so that nothing new is queued while the queues drain.
    if (supervisorClient_)
        supervisorClient_->shutdown();
    memorySafetyController_->stop();
    hotkeyMonitor_->stop();
    // The manager ends a preparation under way and stops its endpoint selector (probes, path watch); the warm-up, if it
    // has not begun yet, then finds itself cancelled and prepares nothing. A warm-up caught between the two may still
    // have started a preparation: once no task of the graph runs any more, a second unload ends that one too.
    co_await transcriptionManager_->unload();
    co_await scope_.stop();
    co_await transcriptionManager_->unload();
}

} // namespace orvane
