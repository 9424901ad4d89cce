#pragma once

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "orvane/diagnostics/evidence/MemorySafetyVocabulary.h"
#include "orvane/foundation/FoundationServices.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/injection/routes/SelfActivationLog.h"
#include "orvane/shell/runtime/CaptureSpoolServices.h"
#include "orvane/shell/runtime/LaunchDiagnostics.h"
#include "orvane/shell/runtime/LaunchUpdateActivation.h"
#include "orvane/shell/runtime/RuntimeEndpointProviders.h"
#include "orvane/shell/runtime/ScopedServiceRuntime.h"
#include "orvane/shell/windows/WindowContentFactory.h"
#include "platform/Platform.h"
#include "platform/Uuid.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
class AACm4aEncoder;
class AppLifecycleDiagnostics;
class AppMemorySafetyController;
class AudioCaptureService;
class ClientCrashDiagnosticReporter;
class CloudDictationTimeoutPolicyStore;
class CrashDiagnosticUploader;
class DiagnosticHistoryAttachmentDeletionFence;
class DictationHistoryStore;
class DictationSessionCoordinator;
class DictationSessionTraceRecorder;
class DictationStatusHUDController;
class DictationStatusItemController;
class DictationWindowManager;
class FeedbackClient;
class FeedbackQueue;
class FrontmostActivationTracker;
class GlobalHotkeyMonitor;
class HistoryAuthLifecycleAdapter;
struct HistoryPageSources;
class HotkeyDiagnosticsController;
class HUDPreferences;
class IdleMemoryReturn;
class InjectionRescueServices;
class LaunchLifecycle;
class LaunchTrace;
class MediaPlaybackPauseService;
class MemorySafetyEventLedger;
class MenuBarStatusItemOwner;
class MenuBarVisibilitySetting;
class OrdinaryHotkeyDiagnosticTimelineBuffer;
class PublicReleaseMemorySupervisorClient;
class ReadyResultOutboxServices;
class SelectionProbeService;
class SessionHudRole;
class SessionLaunchRole;
class SessionMemorySafetyOwner;
class SessionTechnicalReportRole;
class SupabaseAuthService;
class SupportDiagnosticJournal;
class TavrinManualUpdateAction;
class TextDeliveryServices;
class TextInjectionPipeline;
class TextInjectionService;
class TechnicalReportGathering;
class TranscriptionManager;
class UserDataDeletion;
class WindowContentFactory;
class WindowRequests;

// The composition root: the one place that reads the Platform struct. It builds every long-lived service of the
// application in a fixed order, handing each the single ports and services it uses, and joins them with hooks that
// hold their targets weakly. The process's shared instances (the account service, the idle-activity counters, the
// support journal, the log of the application's own activations) are its fields, handed to their users.
//
// Construction builds and wires; `start()` starts what runs on its own (memory safety, the supervisor client, the
// spool sweep, the warm-up, after which the allocator's free memory is handed back). `stop()` stops the services'
// timers and connections, cancels the graph's tasks and drains every queue its services made; destruction then runs in
// reverse order of construction. The runtime and the ports must outlive the graph. Main thread only.
class AppGraph {
public:
    struct Dependencies {
        concurrency::Runtime& runtime;
        platform::Platform platform;
        // The record of this launch; without one, the launch diagnostics' record, else one of the graph's own that
        // nothing opens (so it writes nothing).
        LaunchLifecycle* lifecycle = nullptr;
        // Made by the process entry before the application object; without them the graph makes its own.
        CaptureSpoolServices* captureSpool = nullptr;
        // This launch's lifecycle record and runtime evidence: the trace takes the record's launch identifier, and the
        // technical report is gathered from them. Without them the launch identifier is the graph's own and no report
        // can be gathered.
        LaunchDiagnostics* launchDiagnostics = nullptr;
        // A line for the launch trace (the session writes its own there); empty: none is written.
        std::function<void(std::string_view)> appendLaunchTrace = {};
        // The launch trace the windows and the status item write to; without one the graph's own, in the user's
        // private temporary folder.
        const LaunchTrace* trace = nullptr;
        // Hands the allocator's free memory back to the system (the process entry's allocator policy); the graph calls
        // it when the application goes idle. Empty: nothing is handed back.
        std::function<void()> returnFreeMemory = {};
    };

    static constexpr std::string_view kSpoolSweepQueueLabel = "com.varnel.dictation.capture-spool-sweep";

    explicit AppGraph(Dependencies dependencies);
    AppGraph(concurrency::Runtime& runtime, platform::Platform platform)
        : AppGraph(Dependencies{.runtime = runtime, .platform = platform}) {}
    ~AppGraph();
    AppGraph(const AppGraph&) = delete;
    AppGraph& operator=(const AppGraph&) = delete;

    // Starts memory safety and then the supervisor client, the sweep of left-over capture spool files (off the main
    // thread) and the warm-up of transcription. Once.
    void start();
    // Awaited on the main executor before the graph is destroyed.
    concurrency::Task<void> stop();

    // A memory-safety event for the session's admission state, with no footprint, no peak and the standard hard limit.
    void reportMemorySafetyEvent(MemorySafetyDiagnosticAction action);

    // The two capture spool folders the launch sweep empties, in the order it takes them.
    static std::vector<std::filesystem::path> captureSpoolSweepDirectories(const PrivateFileBoundary& files);

    concurrency::Runtime& runtime() { return runtime_; }
    // The runtime handed to services: its serial queues are the graph's.
    concurrency::Runtime& serviceRuntime() { return serviceRuntime_; }
    const platform::Platform& platform() const { return platform_; }
    // Tasks and queues that live as long as the graph; services start theirs here so that `stop()` reaches them.
    concurrency::ServiceScope& scope() { return scope_; }
    FoundationServices& foundation() { return foundation_; }
    LaunchLifecycle& lifecycle() { return *lifecycle_; }
    CaptureSpoolServices& captureSpool() { return *captureSpool_; }

    // Shared instances.
    TavrinIdleActivityCounters& idleActivityCounters() { return idleActivityCounters_; }
    const platform::Uuid& launchID() const { return launchID_; }
    const std::shared_ptr<platform::HttpSession>& httpSession() const { return httpSession_; }
    SupportDiagnosticJournal& supportJournal() { return *supportJournal_; }
    SupabaseAuthService& accountService() { return *accountService_; }
    // The applications this process brought forward itself: the injection service records them, the session's release
    // anchor reads them.
    SelfActivationLog& selfActivationLog() { return *selfActivationLog_; }

    // Services, in the order they are built.
    MemorySafetyEventLedger& memorySafetyEventLedger() { return *memorySafetyEventLedger_; }
    AppMemorySafetyController& memorySafetyController() { return *memorySafetyController_; }
    TranscriptionManager& transcriptionManager() { return *transcriptionManager_; }
    const RuntimeEndpointProviders& endpointProviders() const { return *endpointProviders_; }
    HotkeyDiagnosticsController& hotkeyDiagnostics() { return *hotkeyDiagnostics_; }
    // Feedback: the one deletion fence of the report attachments, the feedback client, and the queue (none when the
    // feedback switch was off at launch).
    DiagnosticHistoryAttachmentDeletionFence& attachmentDeletionFence() { return *attachmentDeletionFence_; }
    const std::shared_ptr<FeedbackClient>& feedbackClient() const { return feedbackClient_; }
    const std::shared_ptr<FeedbackQueue>& feedbackQueue() const { return feedbackQueue_; }
    // What the status menu's history and cloud-data deletions need of feedback: the pause around a deletion and the
    // cloud deletion request.
    UserDataDeletion& userDataDeletion() { return *userDataDeletion_; }
    ReadyResultOutboxServices& readyResultOutbox() { return *readyResultOutbox_; }
    DictationHistoryStore& historyStore() { return *historyStore_; }
    AudioCaptureService& audioCapture() { return *audioCapture_; }
    MediaPlaybackPauseService& mediaPause() { return *mediaPause_; }
    GlobalHotkeyMonitor& hotkeyMonitor() { return *hotkeyMonitor_; }
    DictationSessionTraceRecorder& traceRecorder() { return *traceRecorder_; }
    InjectionRescueServices& injectionRescues() { return *injectionRescues_; }
    TextInjectionService& textInjection() { return *textInjection_; }
    SelectionProbeService& selectionProbe() { return *selectionProbe_; }
    FrontmostActivationTracker& activationTracker() { return *activationTracker_; }
    // The trace recorder's side of a technical report with its builder, for the session coordinator; none without
    // launch diagnostics.
    const std::shared_ptr<TechnicalReportGathering>& technicalReportGathering() const {
        return technicalReportGathering_;
    }
    // The session in the role each caller asks of it: launching; the settings' account page, which prepares the
    // technical report; and what the HUD shows, which the desktop simulator watches too.
    SessionLaunchRole& launchSession();
    SessionTechnicalReportRole& sessionTechnicalReport();
    SessionHudRole& sessionHud();
    // None when crash reporting is switched off.
    ClientCrashDiagnosticReporter* crashReporter() { return crashReporter_.get(); }
    HistoryAuthLifecycleAdapter& historyAdapter() { return *historyAdapter_; }
    // What the settings window's history page is made from (`makeHistoryPageContent`); valid once the history and
    // the account are built. `chooseSaveFile` stands in for the desktop's save panel (the platform's, when it has one).
    HistoryPageSources
    historyPageSources(std::function<std::optional<std::filesystem::path>(const std::string&)> chooseSaveFile = {});
    WindowRequests& windows();
    DictationWindowManager& windowManager() { return *windowManager_; }
    // The one owner of the status item, the user's choice to show it, and the controller that draws into it.
    MenuBarStatusItemOwner& statusItemOwner() { return *statusItemOwner_; }
    MenuBarVisibilitySetting& menuBarVisibility() { return *menuBarVisibility_; }
    DictationStatusItemController& statusItemController() { return *statusItemController_; }
    const LaunchTrace& trace() const { return *trace_; }
    // The HUD's two settings, one instance for the HUD and the settings.
    HUDPreferences& hudPreferences() { return *hudPreferences_; }
    // Its surface is installed once launching has finished.
    DictationStatusHUDController& hudController() { return *hudController_; }
    // None when the build is not one the helper serves.
    PublicReleaseMemorySupervisorClient* supervisorClient() { return supervisorClient_.get(); }
    TavrinManualUpdateAction& manualUpdateAction() { return *manualUpdateAction_; }
    const std::shared_ptr<TavrinManualUpdateAction>& sharedManualUpdateAction() const { return manualUpdateAction_; }
    LaunchUpdateActivation& updateActivation() { return *updateActivation_; }

private:
    void buildAccount();
    void buildMemorySafety();
    void buildTranscriptionManager();
    void buildHotkeyDiagnostics();
    void buildFeedback();
    FeedbackComposerFactory feedbackComposerFactory();
    void buildHistory();
    void buildCapture();
    void buildDiagnostics();
    void buildInjection();
    void buildSessionCoordinator();
    void buildCrashReporter();
    void buildHistoryAdapter();
    void buildWindowManager();
    void buildHud();
    void buildSupervisorClient();
    void buildStatusItemController();
    void wireMemorySafety();
    void buildIdleMemoryReturn(std::function<void()> returnFreeMemory);
    void startSpoolSweep();
    void startWarmUp();
    std::weak_ptr<SessionMemorySafetyOwner> memorySafetyOwner() const;

    concurrency::Runtime& runtime_;
    platform::Platform platform_;
    concurrency::ServiceScope scope_;
    ScopedServiceRuntime serviceRuntime_;
    FoundationServices foundation_;
    LaunchDiagnostics* launchDiagnostics_ = nullptr;
    std::unique_ptr<AppLifecycleDiagnostics> ownLifecycle_;
    LaunchLifecycle* lifecycle_ = nullptr;
    std::optional<CaptureSpoolServices> ownCaptureSpool_;
    CaptureSpoolServices* captureSpool_ = nullptr;
    std::unique_ptr<LaunchTrace> ownTrace_;
    const LaunchTrace* trace_ = nullptr;

    TavrinIdleActivityCounters idleActivityCounters_;
    platform::Uuid launchID_;
    std::shared_ptr<platform::HttpSession> httpSession_;
    std::shared_ptr<SupportDiagnosticJournal> supportJournal_;
    std::shared_ptr<SupabaseAuthService> accountService_;
    std::shared_ptr<SelfActivationLog> selfActivationLog_ = std::make_shared<SelfActivationLog>();
    std::function<void(std::string_view)> appendLaunchTrace_;

    std::shared_ptr<MemorySafetyEventLedger> memorySafetyEventLedger_;
    std::shared_ptr<AppMemorySafetyController> memorySafetyController_;
    std::unique_ptr<CloudDictationTimeoutPolicyStore> timeoutPolicyStore_;
    std::unique_ptr<AACm4aEncoder> encoder_;
    std::shared_ptr<TranscriptionManager> transcriptionManager_;
    concurrency::Subscription routingAuthCancellable_;
    std::unique_ptr<RuntimeEndpointProviders> endpointProviders_;
    // The attachment uploaders the hotkey diagnostics make and the feedback queue borrow the fence; it goes after them.
    std::unique_ptr<DiagnosticHistoryAttachmentDeletionFence> attachmentDeletionFence_;
    std::shared_ptr<FeedbackClient> feedbackClient_;
    std::shared_ptr<FeedbackQueue> feedbackQueue_;
    std::unique_ptr<UserDataDeletion> userDataDeletion_;
    std::unique_ptr<HotkeyDiagnosticsController> hotkeyDiagnostics_;
    std::unique_ptr<ReadyResultOutboxServices> readyResultOutbox_;
    std::unique_ptr<DictationHistoryStore> historyStore_;
    std::shared_ptr<AudioCaptureService> audioCapture_;
    std::shared_ptr<MediaPlaybackPauseService> mediaPause_;
    std::shared_ptr<GlobalHotkeyMonitor> hotkeyMonitor_;
    std::shared_ptr<DictationSessionTraceRecorder> traceRecorder_;
    std::shared_ptr<TechnicalReportGathering> technicalReportGathering_;
    std::shared_ptr<OrdinaryHotkeyDiagnosticTimelineBuffer> hotkeyTimeline_;
    // The injection: its rescues, the delivery services and the pipeline outlive the service that uses them.
    std::unique_ptr<InjectionRescueServices> injectionRescues_;
    std::unique_ptr<TextDeliveryServices> textDelivery_;
    std::unique_ptr<TextInjectionPipeline> injectionPipeline_;
    std::shared_ptr<TextInjectionService> textInjection_;
    std::shared_ptr<FrontmostActivationTracker> activationTracker_;
    std::shared_ptr<SelectionProbeService> selectionProbe_;
    // The session drives the services above and borrows the history store and the hotkey diagnostics, so it goes
    // before them. The runtime asks it through its roles.
    std::shared_ptr<DictationSessionCoordinator> coordinator_;
    std::unique_ptr<ClientCrashDiagnosticReporter> crashReporter_;
    std::unique_ptr<CrashDiagnosticUploader> crashUploader_;
    std::unique_ptr<HistoryAuthLifecycleAdapter> historyAdapter_;
    // The window manager and the status item controller borrow the session, the account, the history adapter and
    // the update action; they go after them and before what is built later.
    std::unique_ptr<MenuBarStatusItemOwner> statusItemOwner_;
    std::unique_ptr<MenuBarVisibilitySetting> menuBarVisibility_;
    std::unique_ptr<WindowContentFactory> windowContents_;
    std::shared_ptr<TavrinManualUpdateAction> manualUpdateAction_;
    std::shared_ptr<DictationWindowManager> windowManager_;
    std::shared_ptr<HUDPreferences> hudPreferences_;
    std::shared_ptr<DictationStatusHUDController> hudController_;
    std::shared_ptr<PublicReleaseMemorySupervisorClient> supervisorClient_;
    std::shared_ptr<DictationStatusItemController> statusItemController_;
    std::unique_ptr<LaunchUpdateActivation> updateActivation_;
    // Follows the session's state: it goes before the session.
    std::shared_ptr<IdleMemoryReturn> idleMemoryReturn_;
    std::shared_ptr<concurrency::SerialQueue> spoolSweepQueue_;
    bool started_ = false;
};

} // namespace orvane
