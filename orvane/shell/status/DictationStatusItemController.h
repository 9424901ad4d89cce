#pragma once

#include "concurrency/Subscription.h"
#include "orvane/shell/runtime/AuthDrivenSynchronizationCoordinator.h"
#include "orvane/shell/status/TavrinStatusItemPresentation.h"
#include "platform/Menu.h"
#include "platform/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace platform {
class Application;
class Pasteboard;
} // namespace platform

class DictationWindowManager;
class HistoryAuthLifecycleAdapter;
class LaunchLifecycle;
class LaunchTrace;
class MenuBarStatusItemOwner;
class SessionStatusMenuRole;
class StatusMenuDataDeletion;
class SupabaseAuthService;

// What the status item shows of the dictation state: the shell snapshot's symbol and headline.
struct StatusItemShellState {
    std::string menuBarSymbolName;
    std::string headline;
};

// Keeps the menu-bar status item in step with the application: its picture, label and tooltip from the shell's state,
// and a status menu rebuilt whenever something it shows changed (not on every change: a render happens only when the
// presentation or the late texts' identifiers differ from the last one drawn). It follows the account's sign-in and
// sign-out (bringing back onboarding where sign-in is required) and asks for an account synchronisation at every
// announcement of the account service. It is the target of the status menu's entries and of the session's own
// commands (sign out, cancel a recording, paste again, label a landing). Main thread only.
class DictationStatusItemController final : public platform::MenuItemTarget,
                                            public std::enable_shared_from_this<DictationStatusItemController> {
public:
    // Subscribes an observer to a service's will-change; the observer must not read the service at once.
    using ChangeSource = std::function<concurrency::Subscription(std::function<void()>)>;

    struct Dependencies {
        concurrency::Executor& main;
        // The graph's: the controller's tasks (reload, deletions, synchronisations) end with its stop.
        concurrency::ServiceScope& scope;
        SessionStatusMenuRole& session;
        MenuBarStatusItemOwner& statusItemOwner;
        DictationWindowManager& windowManager;
        SupabaseAuthService& account;
        HistoryAuthLifecycleAdapter& historyAdapter;
        TavrinIdleActivityCounters& counters;
        const LaunchTrace& trace;
        // The copy entries write here; quitting records its reason and asks the application to terminate.
        platform::Pasteboard& pasteboard;
        LaunchLifecycle& lifecycle;
        platform::Application& application;
        std::function<StatusItemShellState()> shellState;
        std::function<bool()> onboardingSignInRequired;
        // Empty: feedback is off.
        std::function<bool()> isFriendFeedbackEnabled = {};
        // The update entry's target.
        std::weak_ptr<platform::MenuItemTarget> updateAction = {};
        // The will-change of the session, its history store and the transcription manager.
        std::vector<ChangeSource> changeSources = {};
        // For the synchronisation coordinator.
        std::function<double()> uptime;
        AuthDrivenSynchronizationCoordinator::Scheduler scheduler;
        std::function<void(AuthDrivenSynchronizationCoordinator::Milestone, std::uint32_t)> milestoneHandler = {};
        std::function<void(std::string_view error)> synchronizationFailureHandler = {};
        // The session's refresh of the hotkey monitor, asked once on a later turn after construction.
        std::function<void(std::string_view source)> refreshHotkeyMonitor = {};
        // Unloads the transcription configuration and prepares it again; empty: the reload does nothing.
        std::function<concurrency::Task<void>()> reloadTranscription = {};
        // Clearing the local history and deleting the cloud data; none: both commands do nothing.
        std::shared_ptr<StatusMenuDataDeletion> dataDeletion = {};
    };

    static constexpr std::string_view kIdleSymbolName = "mic.fill";

    // Builds the controller and performs its construction: the owner's hook, the subscriptions, the first refresh,
    // the first synchronisation request and the deferred hotkey refresh.
    static std::shared_ptr<DictationStatusItemController> make(Dependencies dependencies);
    explicit DictationStatusItemController(Dependencies dependencies);
    ~DictationStatusItemController() override;
    DictationStatusItemController(const DictationStatusItemController&) = delete;
    DictationStatusItemController& operator=(const DictationStatusItemController&) = delete;

    void refresh();
    // The newest non-blank of the session's transcript, its recoverable transcript and the newest history entry's.
    std::optional<std::string> lastTranscriptText() const;
    AuthDrivenSynchronizationCoordinator& authSynchronizationCoordinator();
    // The presentation a refresh would draw now.
    TavrinStatusItemPresentation currentPresentation() const;

    const std::optional<TavrinStatusItemPresentation>& lastRenderedPresentation() const {
        return lastRenderedPresentation_;
    }
    bool hasActivated() const { return hasActivated_; }
    void setHasActivated() { hasActivated_ = true; }

    static constexpr std::string_view kSignOut = "signOut";
    static constexpr std::string_view kCancelRecording = "cancelRecording";
    static constexpr std::string_view kPasteLastTranscript = "pasteLastTranscript";
    static constexpr std::string_view kLabelElectronLanding = "labelElectronLanding:";
    static constexpr std::string_view kReloadConfiguration = "reloadConfiguration";
    static constexpr std::string_view kClearLocalHistory = "clearLocalHistory";
    static constexpr std::string_view kDeleteCloudData = "deleteCloudData";

    bool validateMenuItem(const platform::MenuItem& item) override;
    void performAction(std::string_view action, const platform::MenuItem& item) override;

private:
    void construct();
    void onStatusItemChanged();
    void handleAuthStateChange();
    void requestSynchronization();
    bool isSignedIn() const;
    static concurrency::Task<void> synchronize(std::weak_ptr<DictationStatusItemController> weak,
                                               HistoryAuthLifecycleAdapter& adapter, std::uint64_t generation);
    void later(std::function<void(DictationStatusItemController&)> step);
    void copyLastTranscript();
    void copyLateCloudTranscript(const platform::MenuItem& sender);
    void quit();
    void signOut();
    void labelElectronLanding(const platform::MenuItem& sender);
    void reloadConfiguration();
    enum class DataDeletion { localHistory, cloudData };
    // Starts one of the destructive commands in a task of its own that holds the controller weakly; returns at once.
    void startDataDeletion(DataDeletion which);
    // Runs a task of the controller's in the graph's scope, which its stop cancels and awaits.
    void startTask(concurrency::Task<void> task);

    Dependencies dependencies_;
    std::vector<platform::Uuid> lastRenderedLateCloudIDs_;
    std::optional<TavrinStatusItemPresentation> lastRenderedPresentation_;
    std::vector<concurrency::Subscription> cancellables_;
    bool lastKnownSignedIn_ = false;
    std::shared_ptr<AuthDrivenSynchronizationCoordinator> authSynchronizationCoordinator_;
    bool hasActivated_ = false;
};

} // namespace orvane
