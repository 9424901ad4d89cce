// The runtime's launch completion: finishing launching once, the initial setup with its wait for the first account
// resolution, and the consumption of the memory supervisor's recovery receipt.
#include "concurrency/MainExecutor.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/capture/MicrophonePermission.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/hud/DictationStatusHUDController.h"
#include "orvane/session/roles/SessionLaunchRole.h"
#include "orvane/settings/OnboardingSignInRequirement.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/memory/MemorySafetyEventLedger.h"
#include "orvane/shell/memory/MemorySupervisorReceiptConsumer.h"
#include "orvane/shell/runtime/AppEditMenu.h"
#include "orvane/shell/runtime/AppLaunchGuard.h"
#include "orvane/shell/runtime/LaunchLifecycle.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/ShellRuntime.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "orvane/shell/status/DictationStatusItemController.h"
#include "orvane/shell/status/MenuBarVisibilitySetting.h"
#include "orvane/shell/windows/WindowRequests.h"

#include <string>

namespace orvane {

namespace {

// Spells a flag as "true" or "false" for the launch trace lines.
std::string launchTraceBool(bool value) {
    return value ? "true" : "false";
}

} // namespace

// Records whether this launch came from a login item before finishing, so the later
// isLoginItemLaunch checks already see it. finishLaunching then runs on a later turn through
// schedule, whose steps do nothing once the runtime is gone.
void ShellRuntime::onDidFinishLaunching() {
    launchPresentation_.updateFromLaunchEvent(platform_.application.launchedAsLoginItem());
    schedule(concurrency::Duration::zero(), &ShellRuntime::finishLaunching);
}

// The attempt count starts at zero. Each poll that finds the application not running posts the
// next poll 0.2 s later. The poll whose next count reaches kMaximumFallbackPolls exits instead:
// attempt 24 gives next 25, so after 25 failed checks, about 4.8 s after the first, the end reason
// is recorded and the process ends with status 1.
void ShellRuntime::launchFallbackPoll(int attempt) {
    // The notification and the poll race to finish launching; whichever comes second stops here.
    if (hasFinishedLaunching_)
        return;
    if (platform_.application.isRunning()) {
        // The trace numbers attempts from one, so attempt 0 is logged as 1.
        trace_.append("launch fallback_completed attempt=" + std::to_string(attempt + 1));
        finishLaunching();
        return;
    }
    const int next = attempt + 1;
    if (next >= kMaximumFallbackPolls) {
        lifecycle_.recordRequestedReason(LaunchEndReason::launchReadinessTimeout);
        trace_.append("launch fallback_exhausted attempts=25; exiting");
        platform_.process.exit(kReadinessTimeoutExitStatus);
        return;
    }
    // The posted poll holds the runtime only weakly through alive_, so a poll still pending after
    // destruction does nothing.
    std::weak_ptr<bool> alive = alive_;
    (void)runtime_.main().postAfter(kFallbackPollInterval, [this, alive, next] {
        if (!alive.expired())
            launchFallbackPoll(next);
    });
}

void ShellRuntime::finishLaunching() {
    if (hasFinishedLaunching_)
        return;
    // The stored appearance is applied before any window below can show.
    appearanceLaunchController_.applyStoredPreferenceIfNeeded(*graph_->foundation().channelDefaults);
    // The flag must be set before presentInitialSetupIfNeeded, which returns at once while it is
    // false.
    hasFinishedLaunching_ = true;
    graph_->menuBarVisibility().activate();
    graph_->hudController().installSurface();
    graph_->statusItemController().setHasActivated();
    graph_->updateActivation().activate(graph_->manualUpdateAction());
    platform::Menu mainMenu = platform_.application.mainMenu();
    // The menu is written back only when ensureInstalled reports that it changed it.
    if (AppEditMenu::ensureInstalled(mainMenu))
        platform_.application.setMainMenu(std::move(mainMenu));
    presentInitialSetupIfNeeded();
    // This call covers the case where the initial setup was presented above. While the setup is
    // still waiting for the account, the call does nothing, and presentInitialSetupIfNeeded
    // schedules the notice once it presents.
    scheduleMemoryRecoveryNotice();
    // A reopen request that arrived before launching finished is consumed once and shows the
    // status window after the initial setup.
    if (std::exchange(pendingReopenRequest_, false))
        showStatusWindow();
}

bool ShellRuntime::isSignedIn() {
    SupabaseAuthService& account = graph_->accountService();
    // A retired session counts as signed out, whatever phase its state reports.
    return !account.sessionIsRetired() && account.state()->phase == SupabaseAuthState::Phase::signedIn;
}

bool ShellRuntime::signInRequired() {
    const FoundationServices& foundation = graph_->foundation();
    return onboardingSignInRequired(*foundation.bakedClientConfig, *foundation.channelDefaults, platform_.process);
}

// Presents at most once, and only after launching finished. When sign-in is required and the first
// account resolution is not known yet, it starts the wait and returns. completeInitialAuthWait
// then calls it again.
void ShellRuntime::presentInitialSetupIfNeeded() {
    if (!hasFinishedLaunching_ || hasPresentedInitialSetupWindow_)
        return;
    AppLaunchGuard::Context guard{.process = platform_.process,
                                  .workspace = platform_.workspace,
                                  .fileSystem = platform_.fileSystem,
                                  .distributedNotifications = platform_.distributedNotifications,
                                  .lease = lease_,
                                  .trace = trace_};
    // A true result from the single-instance guard ends this launch. The duplicate-instance reason
    // is recorded before terminating, and nothing is presented.
    if (AppLaunchGuard::ensureSingleInstance(guard)) {
        lifecycle_.recordRequestedReason(LaunchEndReason::duplicateInstance);
        platform_.application.terminate();
        return;
    }
    const bool requiresSignIn = signInRequired();
    // Being signed in already settles the first resolution, so no wait starts.
    if (isSignedIn())
        hasResolvedInitialAuth_ = true;
    if (requiresSignIn && !hasResolvedInitialAuth_) {
        waitForInitialAuthResolution();
        return;
    }

    SessionLaunchRole& session = graph_->launchSession();
    const bool microphoneAuthorized = session.microphonePermissionStatus() == MicrophonePermissionStatus::authorized;
    const bool accessibilityGranted = session.accessibilityPermissionGranted();
    const bool signedIn = isSignedIn();
    const bool onboardingInProgress =
        graph_->foundation().channelDefaults->boolValue(kOnboardingInProgressKey).value_or(false);
    // Marked before any window is shown, so a re-entry presents nothing a second time.
    hasPresentedInitialSetupWindow_ = true;

    // Onboarding is needed when any of these holds: onboarding was left in progress, a permission
    // is missing, or sign-in is required but absent. For example, with both permissions granted,
    // sign-in required and the wait ended by timeout while signed out, the last term alone makes
    // it true.
    const bool onboardingRequired =
        onboardingInProgress || !microphoneAuthorized || !accessibilityGranted || (requiresSignIn && !signedIn);
    if (onboardingRequired) {
        // Hotkeys stay off until onboarding completes. A login-item launch still sets this but
        // shows no window.
        session.setHotkeyActivationAllowed(false, "initial_onboarding_required");
        trace_.append("presentInitialSetupIfNeeded showOnboarding=true mic=" + launchTraceBool(microphoneAuthorized) +
                      " ax=" + launchTraceBool(accessibilityGranted) +
                      " signInRequired=" + launchTraceBool(requiresSignIn) + " signedIn=" + launchTraceBool(signedIn));
        if (!launchPresentation_.isLoginItemLaunch())
            graph_->windows().showOnboardingWindow(false);
    } else {
        session.setHotkeyActivationAllowed(true, "initial_onboarding_not_required");
        if (!launchPresentation_.isLoginItemLaunch()) {
            trace_.append("presentInitialSetupIfNeeded showSettings=true");
            showStatusWindow();
        }
    }
    scheduleMemoryRecoveryNotice();
}

// Starts the wait only once. It ends on the first account change or after
// kInitialAuthFallbackDelay, whichever comes first.
void ShellRuntime::waitForInitialAuthResolution() {
    if (isWaitingForInitialAuth())
        return;
    trace_.append("presentInitialSetupIfNeeded waitingForInitialAuth=true");
    std::weak_ptr<bool> alive = alive_;
    auto& main = runtime_.main();
    // The resolution runs a turn later, once the change the account announces has been applied.
    initialAuthResolutionCancellable_ = graph_->accountService().onObjectWillChange([this, alive, &main] {
        main.post([this, alive] {
            if (!alive.expired())
                completeInitialAuthWait("auth_event");
        });
    });
    // If no account change arrives within 2 s, this fallback ends the wait with the reason
    // "timeout".
    initialAuthResolutionFallback_.emplace(main.postAfter(kInitialAuthFallbackDelay, [this, alive] {
        if (!alive.expired())
            completeInitialAuthWait("timeout");
    }));
}

// Both triggers are dropped before the check, so whichever fires first stops the other. A repeated
// call returns after that and presents nothing again.
void ShellRuntime::completeInitialAuthWait(std::string_view reason) {
    initialAuthResolutionCancellable_.reset();
    initialAuthResolutionFallback_.reset();
    if (hasResolvedInitialAuth_)
        return;
    hasResolvedInitialAuth_ = true;
    graph_->foundation().loggers.app.notice("initial_auth_resolved",
                                            {{"reason", reason, platform::Privacy::publicValue},
                                             {"signed_in", isSignedIn(), platform::Privacy::publicValue}});
    trace_.append("presentInitialSetupIfNeeded initialAuthResolved=true reason=" + std::string(reason) +
                  " signedIn=" + launchTraceBool(isSignedIn()));
    // Now that the resolution is settled, the call presents even when signed out; the onboarding
    // condition then covers a required sign-in.
    presentInitialSetupIfNeeded();
}

void ShellRuntime::scheduleMemoryRecoveryNotice() {
    // Only after launching finished and the initial setup was presented; earlier calls schedule
    // nothing.
    if (hasFinishedLaunching_ && hasPresentedInitialSetupWindow_)
        schedule(concurrency::Duration::zero(), &ShellRuntime::presentMemoryRecoveryNoticeIfNeeded);
}

// Runs until the pending flag has been taken once. A receipt from the memory supervisor, looked up
// by bundle identifier, stores the pending flag and is logged and reported. Without a bundle
// identifier no receipt is checked.
void ShellRuntime::presentMemoryRecoveryNoticeIfNeeded() {
    if (hasPresentedMemoryRecoveryNotice_)
        return;
    ChannelDefaults& defaults = *graph_->foundation().channelDefaults;
    const auto bundle = platform_.process.bundleIdentifier();
    MemorySupervisorReceiptConsumer consumer(platform_.fileSystem, platform_.crypto);
    if (bundle && consumer.consumeRecoveryReceipt(*bundle)) {
        const auto stored =
            defaults.set(MemorySafetyEventLedger::kRecoveryNoticePendingKey, platform::PropertyValue(true));
        if (!stored)
            graph_->foundation().loggers.app.error("memory_recovery_notice_flag_store_failed", {});
        graph_->foundation().loggers.app.notice(
            "memory_safety_event", {{"memory_action", "helper_recovery_receipt", platform::Privacy::publicValue}});
        graph_->reportMemorySafetyEvent(MemorySafetyDiagnosticAction::helperRecoveryReceipt);
    }
    // The pending flag, whether set just now or already stored, is taken once. The notice is
    // marked presented even if storing false fails; that failure is only logged.
    if (defaults.boolValue(MemorySafetyEventLedger::kRecoveryNoticePendingKey).value_or(false)) {
        hasPresentedMemoryRecoveryNotice_ = true;
        if (!defaults.set(MemorySafetyEventLedger::kRecoveryNoticePendingKey, platform::PropertyValue(false)))
            graph_->foundation().loggers.app.error("memory_recovery_notice_flag_store_failed", {});
    }
}

} // namespace orvane
