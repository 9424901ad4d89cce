#pragma once

#include "concurrency/Subscription.h"
#include "orvane/shell/runtime/AppInstallationPolicy.h"
#include "orvane/shell/runtime/AppLaunchDeadlineWatchdog.h"
#include "platform/Log.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Executor;
class MainExecutor;
} // namespace concurrency
namespace platform {
class Alerts;
class Application;
class DistributedNotificationCenter;
class FileSystem;
class Process;
class Workspace;
} // namespace platform
class InstanceLeaseHolder;
class LaunchLifecycle;
class LaunchTrace;

// Whether this launch was started as a login item; once true it stays true for the process.
class TavrinLaunchPresentationState {
public:
    bool isLoginItemLaunch() const { return isLoginItemLaunch_; }
    void updateFromLaunchEvent(bool launchedAsLoginItem) {
        isLoginItemLaunch_ = isLoginItemLaunch_ || launchedAsLoginItem;
    }

private:
    bool isLoginItemLaunch_ = false;
};

class TavrinManualUpdateAction;

// What the application object, its delegate and the launch state machine need of the run-time object graph built once
// the launch is admitted.
class LaunchedRuntime {
public:
    virtual ~LaunchedRuntime() = default;
    virtual bool hasFinishedLaunching() const = 0;
    // A reopen request that arrived before launching finished; served when it finishes.
    virtual void setPendingReopenRequest() = 0;
    virtual void showStatusWindow() = 0;
    // The settings window without changing its page.
    virtual void showSettingsWindow() = 0;
    // The one update action of the run.
    virtual TavrinManualUpdateAction& manualUpdateAction() = 0;
    // The application will terminate: the clean-up that must finish before the process ends.
    virtual void performTerminationCleanup() = 0;
};

// The launch state machine. From its creation until the run-time object graph exists it decides whether this launch
// may proceed: it records the launch, notices a login-item launch, listens for a second copy's request for the main
// window, checks where the bundle runs from, takes the instance lease, guards the launch with a 5-second watchdog off
// the main thread and a readiness poll (25 polls 0.2 s apart), resolves another running copy, and finally builds the
// run-time object graph on the main thread. Afterwards it only serves reopen requests. Main thread only; every exit
// goes through the process port, so tests observe exits instead of dying.
class OrvaneBootstrap : public std::enable_shared_from_this<OrvaneBootstrap> {
public:
    enum class LaunchStateKind { awaitingInstallation, installation, awaitingAdmission, recovery, runtime, exiting };
    struct LaunchState {
        LaunchStateKind kind = LaunchStateKind::awaitingAdmission;
        std::optional<AppInstallationPolicy::HelpReason> reason; // set for awaitingInstallation and installation

        friend bool operator==(const LaunchState&, const LaunchState&) = default;
    };

    struct Dependencies {
        concurrency::MainExecutor& main;
        const concurrency::Clocks& clocks;
        // Off the main thread, so that a watchdog fires while the main thread is stuck.
        concurrency::Executor& watchdogQueue;
        platform::Process& process;
        platform::Application& application;
        platform::DistributedNotificationCenter& distributedNotifications;
        platform::Workspace& workspace;
        const platform::FileSystem& fileSystem;
        platform::Alerts& alerts;
        const LaunchTrace& trace;
        InstanceLeaseHolder& lease;
        LaunchLifecycle& lifecycle;
        platform::Logger logger;
        // Where an installed copy is looked for. None on a desktop where a package manager installs applications
        // (Linux): there is no copy step to help with, and no folder to offer when another copy runs.
        std::optional<std::filesystem::path> applicationsDirectory =
            std::filesystem::path(AppInstallationPolicy::kApplicationsDirectory);
        // Builds the run-time object graph, synchronously on the main thread, once.
        std::function<std::unique_ptr<LaunchedRuntime>(const TavrinLaunchPresentationState&)> makeRuntime;
        // Starts the runtime evidence with the launch identifier of the lifecycle record, just before the graph is
        // built; empty: there is none to start.
        std::function<void()> startRuntimeEvidence = {};
    };

    static constexpr concurrency::Duration kPollInterval = std::chrono::milliseconds(200);
    static constexpr int kMaximumPolls = 25;
    static constexpr concurrency::Duration kWatchdogDelay = std::chrono::seconds(5);
    static constexpr int kReadinessTimeoutExitStatus = 1;

    // Creates the bootstrap and runs its creation steps (which may already take the lease and arm a watchdog).
    static std::shared_ptr<OrvaneBootstrap> make(Dependencies dependencies);
    ~OrvaneBootstrap();
    OrvaneBootstrap(const OrvaneBootstrap&) = delete;
    OrvaneBootstrap& operator=(const OrvaneBootstrap&) = delete;

    const LaunchState& state() const { return state_; }
    const AppInstallationPolicy::Source& source() const { return source_; }
    AppInstallationPolicy::LeaseDisposition leaseDisposition() const { return leaseDisposition_; }
    LaunchedRuntime* runtime() const { return runtime_.get(); }
    bool pendingReopenRequest() const { return pendingReopenRequest_; }
    const TavrinLaunchPresentationState& launchPresentation() const { return launchPresentation_; }
    bool hasArmedWatchdog() const;

    // A second copy asked for the main window.
    void handleReopenRequest();
    // The user opened the application again (its Dock icon): while installation help is up the alert comes to the
    // front; before the runtime exists nothing else happens; afterwards the status window is shown.
    void handleApplicationReopen();

    // Step functions, public for the state machine's tests; the bootstrap schedules them itself.
    void pollLaunchReadiness(int attempt);
    void performLaunchStep();

private:
    struct Token {};

public:
    OrvaneBootstrap(Token, Dependencies dependencies);

private:
    void start();
    void observeLaunchPresentation();
    void observeReopenRequests();
    void armLaunchWatchdog(bool intoHelpReadiness);
    void disarmWatchdogs();
    void schedulePoll(int attempt);
    void createRuntimeIfNeeded();
    void presentLaunchHelpAlert();
    void actOnAlertAnswer(int buttonIndex, const std::optional<std::filesystem::path>& installedCopy);
    void exitProcess(int status);
    void logIfRefused(bool accepted, std::string_view action);
    std::optional<std::string> bundleIdentifier() const;

    Dependencies deps_;
    std::unique_ptr<LaunchedRuntime> runtime_;
    TavrinLaunchPresentationState launchPresentation_;
    concurrency::Subscription launchPresentationObserver_;
    bool pendingReopenRequest_ = false;
    concurrency::Subscription reopenRequestObserver_;
    LaunchState state_;
    AppInstallationPolicy::Source source_;
    AppInstallationPolicy::LeaseDisposition leaseDisposition_ = AppInstallationPolicy::LeaseDisposition::unavailable;
    std::shared_ptr<AppLaunchDeadlineWatchdog> launchDeadlineWatchdog_;
    std::shared_ptr<AppLaunchDeadlineWatchdog> helpReadinessWatchdog_;
    bool activeHelpAlert_ = false;
};

std::string_view rawValue(OrvaneBootstrap::LaunchStateKind kind);

} // namespace orvane
