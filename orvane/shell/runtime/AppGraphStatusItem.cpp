// The graph's windows and status item: the window manager over the window port with the graph's window contents, the
// one owner of the status item with the user's choice to show it, and the controller that draws into the item and
// answers its menu.
#include "concurrency/Executor.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/feedback/FeedbackTargetRules.h"
#include "orvane/feedback/FriendFeedback.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/hud/DictationShellSnapshot.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/settings/MicrophonePickerModel.h"
#include "orvane/settings/OnboardingSignInRequirement.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/runtime/LaunchLifecycle.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "orvane/shell/status/DictationStatusItemController.h"
#include "orvane/shell/status/MenuBarStatusItemOwner.h"
#include "orvane/shell/status/MenuBarVisibilitySetting.h"
#include "orvane/shell/status/StatusItemHelpers.h"
#include "orvane/shell/status/StatusMenuDataDeletion.h"
#include "orvane/shell/status/StatusMenuUserDataDeletion.h"
#include "orvane/shell/status/SupabaseStatusMenuAccount.h"
#include "orvane/shell/windows/DictationWindowManager.h"
#include "orvane/shell/windows/GraphWindowContents.h"
#include "orvane/shell/windows/SettingsAccountAreaPages.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <chrono>

namespace orvane {

namespace {

// Awaits the unload to finish before starting the preload, so the two never overlap; the shared
// pointer is held in the coroutine frame, which keeps the manager alive until both steps end.
concurrency::Task<void> reloadTranscription(std::shared_ptr<TranscriptionManager> manager) {
    co_await manager->unload();
    co_await manager->preload();
}

// The destructive commands with the roles of the account and the feedback area they act through, kept alive
// together by the controller.
struct GraphStatusMenuDeletion {
    // Members are initialised in declaration order, so account and feedback exist before
    // makeDependencies receives references to them; moving deletion above them would hand it
    // references to unbuilt objects.
    template <class MakeDependencies>
    GraphStatusMenuDeletion(SupabaseAuthService& service, UserDataDeletion& userData, MakeDependencies makeDependencies)
        : account(service), feedback(userData), deletion(makeDependencies(account, feedback)) {}

    // Role adapters over the account service and the user-data deletion; the dependencies of
    // deletion refer to these two members, so they must stay in this bundle with it.
    SupabaseStatusMenuAccount account;
    StatusMenuUserDataDeletion feedback;
    StatusMenuDataDeletion deletion;
};

} // namespace

// Order matters here: the status item owner must exist before the visibility setting binds to it,
// and the window contents before the window manager, which takes them by reference. Needs the
// coordinator, account service, history adapter and trace already built.
void AppGraph::buildWindowManager() {
    ChannelDefaults& defaults = *foundation_.channelDefaults;
    const BakedClientConfig& baked = *foundation_.bakedClientConfig;
    const platform::Process& process = platform_.process;
    statusItemOwner_ = std::make_unique<MenuBarStatusItemOwner>(platform_.statusBar);
    platform::Application& application = platform_.application;
    // The apply callback forwards the user's choice to the owner; the second callback reads the
    // activation policy at each call, not once at build time.
    menuBarVisibility_ = std::make_unique<MenuBarVisibilitySetting>(
        defaults, [&owner = *statusItemOwner_](bool visible) { return owner.apply(visible); },
        [&process, &application] { return canHideStatusItem(process, application.activationPolicy()); });
    windowContents_ = std::make_unique<GraphWindowContents>(
        TavrinOnboardingView::Dependencies{
            .session = coordinator_->published(),
            .permissionRequests = *coordinator_,
            .hotkeySelection = *coordinator_,
            .authState = accountService_->state(),
            .onboardingSignInRequired = [&baked, &defaults,
                                         &process] { return onboardingSignInRequired(baked, defaults, process); },
            .appendLaunchTrace =
                [append = appendLaunchTrace_](std::string_view line) {
                    // An unset callback leaves the line unrecorded.
                    if (append)
                        append(line);
                },
            .defaults = defaults,
            .main = runtime_.main(),
            .keyboard = platform_.keyboard,
            .logger = foundation_.loggers.app,
        },
        withSettingsAccountAreaPages(
            SettingsWindowSources{
                .view = {.session = *coordinator_,
                         .defaults = defaults,
                         .notifications = platform_.notificationCenter,
                         .main = runtime_.main(),
                         .application = platform_.application,
                         .process = process,
                         .keyboard = platform_.keyboard,
                         .asr = foundation_.loggers.asr,
                         .log = foundation_.loggers.state},
                .loginItems = platform_.loginItems,
                .makeMicrophonePicker = [&hardware = platform_.audio.hardware, &defaults,
                                         &notifications = platform_.notificationCenter, &main = runtime_.main(),
                                         logger =
                                             foundation_.loggers.state]() -> std::shared_ptr<SettingsMicrophonePicker> {
                    // Each call builds a new picker model, so every caller gets its own instance
                    // over the same hardware, defaults and notifications.
                    return std::make_shared<MicrophonePickerModel>(
                        MicrophonePickerModel::Dependencies{.hardware = hardware,
                                                            .defaults = defaults,
                                                            .notifications = notifications,
                                                            .main = main,
                                                            .logger = logger});
                },
            },
            *this),
        platform_.pasteboard);
    const platform::Workspace& workspace = platform_.workspace;
    // The feedback-target converters are passed as plain functions, and fileExists consults the
    // workspace at each call.
    windowManager_ = DictationWindowManager::make({
        .windows = platform_.windows,
        .application = platform_.application,
        .main = runtime_.main(),
        .scope = scope_,
        .trace = *trace_,
        .defaults = defaults,
        .session = *coordinator_,
        .account = *accountService_,
        .historyAdapter = *historyAdapter_,
        .contents = *windowContents_,
        .onboardingSignInRequired = [&baked, &defaults,
                                     &process] { return onboardingSignInRequired(baked, defaults, process); },
        .isFriendFeedbackEnabled = [&process, &defaults] { return FriendFeedback::isEnabled(process, defaults); },
        .composers = feedbackComposerFactory(),
        .feedbackTargets = {.fromHistoryEntry = feedbacktarget::fromHistoryEntry,
                            .fromPendingDictation = feedbacktarget::fromPendingDictation},
        .fileExists = [&workspace](const std::filesystem::path& path) { return workspace.fileExists(path); },
    });
    // The feedback queue is handed over after construction instead of through the dependency list.
    windowManager_->setFeedbackQueue(feedbackQueue_);
}

// Dereferences the status item owner and window manager from buildWindowManager, and the
// transcription manager, history store and lifecycle, so all of them must be built first.
void AppGraph::buildStatusItemController() {
    concurrency::Executor& main = runtime_.main();
    ChannelDefaults& defaults = *foundation_.channelDefaults;
    const BakedClientConfig& baked = *foundation_.bakedClientConfig;
    const platform::Process& process = platform_.process;
    const DictationSessionCoordinator& session = *coordinator_;
    const TranscriptionManager& transcription = *transcriptionManager_;
    const HistoryStorePublishedState& history = historyStore_->published();
    const concurrency::Clocks& clocks = runtime_.clocks();
    const platform::Logger authLogger = foundation_.loggers.auth;
    // Only a weak reference reaches the hotkey callback, so the controller never keeps the
    // coordinator alive; once it is gone the refresh is skipped.
    std::weak_ptr<DictationSessionCoordinator> weakCoordinator = coordinator_;
    const RuntimeEndpointProviders& endpoints = *endpointProviders_;
    const DictationHistoryStore& historyStore = *historyStore_;
    // Built as one shared bundle so that the aliasing pointer passed as dataDeletion keeps the
    // account and feedback roles alive for as long as the commands are used; the factory runs
    // once, inside the constructor.
    const auto deletion = std::make_shared<GraphStatusMenuDeletion>(
        *accountService_, *userDataDeletion_,
        [&](StatusMenuAccountRole& account, StatusMenuDataDeletionRole& feedback) {
            // account and feedback are the bundle's own members, passed in by its constructor;
            // feedback is handed over as a pointer.
            return StatusMenuDataDeletion::Dependencies{
                .alerts = platform_.alerts,
                .account = account,
                .session = *coordinator_,
                .currentWriteLease = [&historyStore] { return historyStore.currentWriteLease(); },
                .bundleIdentifier = process.bundleIdentifier(),
                .crypto = platform_.crypto,
                .userDataEndpoint = [&endpoints] { return endpoints.userData(); },
                .feedback = &feedback,
                .logger = foundation_.loggers.app,
            };
        });
    statusItemController_ = DictationStatusItemController::make({
        .main = main,
        .scope = scope_,
        .session = *coordinator_,
        .statusItemOwner = *statusItemOwner_,
        .windowManager = *windowManager_,
        .account = *accountService_,
        .historyAdapter = *historyAdapter_,
        .counters = idleActivityCounters_,
        .trace = *trace_,
        .pasteboard = platform_.pasteboard,
        .lifecycle = *lifecycle_,
        .application = platform_.application,
        .shellState =
            [&session, &transcription, &defaults] {
                // Builds a full snapshot on every call and keeps only the symbol name and
                // headline, moved out of it.
                auto snapshot = DictationShellSnapshot::build(session.published(), transcription, defaults);
                return StatusItemShellState{.menuBarSymbolName = std::move(snapshot.menuBarSymbolName),
                                            .headline = std::move(snapshot.headline)};
            },
        .onboardingSignInRequired = [&baked, &defaults,
                                     &process] { return onboardingSignInRequired(baked, defaults, process); },
        .isFriendFeedbackEnabled = [&process, &defaults] { return FriendFeedback::isEnabled(process, defaults); },
        .updateAction = manualUpdateAction_,
        .changeSources = {[&session](std::function<void()> observer) {
                              return session.published().onObjectWillChange(std::move(observer));
                          },
                          [&history](std::function<void()> observer) {
                              return history.onObjectWillChange(std::move(observer));
                          },
                          [&transcription](std::function<void()> observer) {
                              return transcription.onObjectWillChange(std::move(observer));
                          }},
        .uptime = [&clocks] { return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count(); },
        .scheduler = [&main](std::function<void()> work, double delaySeconds) -> std::function<void()> {
            // A negative delay is clamped to zero before conversion, e.g. -2.0 runs at once and
            // 0.25 becomes 250 ms in the executor's duration.
            const auto delay = std::chrono::duration_cast<concurrency::Duration>(
                std::chrono::duration<double>(std::max(delaySeconds, 0.0)));
            const concurrency::Cancellable handle = main.postAfter(delay, std::move(work));
            // The returned closure holds its own copy of the handle, so cancelling needs nothing
            // else from this function.
            return [handle] { handle.cancel(); };
        },
        .milestoneHandler =
            [authLogger](AuthDrivenSynchronizationCoordinator::Milestone milestone, std::uint32_t) {
                // The numeric second argument is ignored; only the milestone's own log line is
                // written, with no fields.
                authLogger.info(AuthDrivenSynchronizationCoordinator::milestoneLogLine(milestone), {});
            },
        .synchronizationFailureHandler =
            [authLogger](std::string_view error) {
                // The error view is copied into an owned string for the log field.
                authLogger.error("auth_authority_sync_failed", {{"error", std::string(error)}});
            },
        .refreshHotkeyMonitor =
            [weakCoordinator](std::string_view source) {
                if (const auto coordinator = weakCoordinator.lock())
                    coordinator->refreshHotkeyMonitor(source);
            },
        .reloadTranscription = [manager = transcriptionManager_] { return reloadTranscription(manager); },
        // Shares the bundle's ownership: the commands' account role lives as long as they do.
        .dataDeletion = std::shared_ptr<StatusMenuDataDeletion>(deletion, &deletion->deletion),
    });
}

// Exposes the window manager through its window-request interface; valid only after
// buildWindowManager has run.
WindowRequests& AppGraph::windows() {
    return *windowManager_;
}

} // namespace orvane
