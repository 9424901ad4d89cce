#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Subscription.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/runtime/OrvaneBootstrap.h"
#include "orvane/shell/runtime/TavrinAppearanceLaunchController.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace orvane {
class InstanceLeaseHolder;
class LaunchLifecycle;
class LaunchTrace;

// The run-time object of the application (the design's OrvaneRuntime): the composition root with the launch steps
// around it. Built once by the launch bootstrap, synchronously on the main thread, once the launch is admitted: it
// builds and starts the graph, then finishes launching exactly once (on the platform's did-finish-launching
// notification or a fallback poll every 0.2 s, exiting with status 1 after 25), applies the stored appearance,
// configures the update commands, makes sure the Edit menu exists, and decides the initial setup (onboarding or the
// status window) once the first account resolution is known or 2 s have passed. At quit its clean-up ends the
// lifecycle record, the supervisor connection and memory safety and lets the history's disk work finish.
//
// Everything it schedules holds it weakly and does nothing once it is gone. Main thread only.
class ShellRuntime final : public LaunchedRuntime {
public:
    struct Dependencies {
        concurrency::Runtime& runtime;
        platform::Platform platform;
        const LaunchTrace& trace;
        InstanceLeaseHolder& lease;
        LaunchLifecycle& lifecycle;
        // Made by the process entry before the application object; without them the graph makes its own.
        CaptureSpoolServices* captureSpool = nullptr;
        // This launch's lifecycle record and runtime evidence; without them the graph's trace has a launch identifier
        // of its own and no technical report can be gathered.
        LaunchDiagnostics* launchDiagnostics = nullptr;
        // Hands the allocator's free memory back to the system when the application goes idle; empty: never.
        std::function<void()> returnFreeMemory = {};
    };

    static constexpr concurrency::Duration kFallbackPollInterval = std::chrono::milliseconds(200);
    static constexpr int kMaximumFallbackPolls = 25;
    static constexpr int kReadinessTimeoutExitStatus = 1;
    static constexpr concurrency::Duration kInitialAuthFallbackDelay = std::chrono::seconds(2);

    ShellRuntime(Dependencies dependencies, const TavrinLaunchPresentationState& presentation);
    ~ShellRuntime() override;
    ShellRuntime(const ShellRuntime&) = delete;
    ShellRuntime& operator=(const ShellRuntime&) = delete;

    AppGraph& graph() { return *graph_; }
    const TavrinLaunchPresentationState& launchPresentation() const { return launchPresentation_; }
    TavrinAppearanceLaunchController& appearanceLaunchController() { return appearanceLaunchController_; }

    bool hasFinishedLaunching() const override { return hasFinishedLaunching_; }
    void setPendingReopenRequest() override { pendingReopenRequest_ = true; }
    void showStatusWindow() override;
    void showSettingsWindow() override;
    TavrinManualUpdateAction& manualUpdateAction() override;
    void performTerminationCleanup() override;

    bool hasPresentedInitialSetupWindow() const { return hasPresentedInitialSetupWindow_; }
    bool hasPresentedMemoryRecoveryNotice() const { return hasPresentedMemoryRecoveryNotice_; }
    bool hasResolvedInitialAuth() const { return hasResolvedInitialAuth_; }
    bool pendingReopenRequest() const { return pendingReopenRequest_; }
    bool isWaitingForInitialAuth() const {
        return initialAuthResolutionCancellable_.isConnected() || initialAuthResolutionFallback_.has_value();
    }

    // The launch steps. The runtime schedules them itself; they are public for its tests.
    void launchFallbackPoll(int attempt);
    void finishLaunching();
    void presentInitialSetupIfNeeded();
    // Ends the wait for the first account resolution (the triggers "auth_event" and "timeout") and presents the
    // initial setup, once.
    void completeInitialAuthWait(std::string_view reason);
    void presentMemoryRecoveryNoticeIfNeeded();

private:
    void logAppLaunch() const;
    void onDidFinishLaunching();
    void waitForInitialAuthResolution();
    void scheduleMemoryRecoveryNotice();
    void schedule(concurrency::Duration delay, void (ShellRuntime::*step)());
    bool isSignedIn();
    bool signInRequired();

    concurrency::Runtime& runtime_;
    platform::Platform platform_;
    const LaunchTrace& trace_;
    InstanceLeaseHolder& lease_;
    LaunchLifecycle& lifecycle_;
    TavrinLaunchPresentationState launchPresentation_;
    TavrinAppearanceLaunchController appearanceLaunchController_;
    std::unique_ptr<AppGraph> graph_;
    // Expires with the runtime; scheduled steps check it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    bool hasFinishedLaunching_ = false;
    bool hasPresentedInitialSetupWindow_ = false;
    bool hasPresentedMemoryRecoveryNotice_ = false;
    bool hasResolvedInitialAuth_ = false;
    bool pendingReopenRequest_ = false;
    concurrency::Subscription initialAuthResolutionCancellable_;
    std::optional<concurrency::ScopedCancellable> initialAuthResolutionFallback_;
    concurrency::Subscription didFinishLaunching_;
};

} // namespace orvane
