// Launch completion of the run-time object on the simulated desktop: construction and its trace, finishing launching
// once, the initial setup with its wait for the first account resolution, the recovery receipt, an early reopen.
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/hud/DictationStatusHUDController.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/session/roles/SessionLaunchRole.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/runtime/AppEditMenu.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "shared/MemorySupervisorDirectory.h"
#include "shared/MemorySupervisorRecoveryReceipt.h"
#include "tests/orvane/shell/runtime/ShellRuntimeWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::ShellRuntimeWorld;
using testsupport::ShellRuntimeWorldOptions;

// How many items of the main menu carry the Edit submenu.
std::size_t launchEditMenuCount(const platform::Menu& menu) {
    // Counts instead of testing for presence, so an Edit submenu added twice shows up as 2.
    return static_cast<std::size_t>(std::count_if(menu.items.begin(), menu.items.end(), [](const auto& item) {
        return item.submenu && item.submenuTitle == AppEditMenu::kTitle;
    }));
}

TavrinLaunchPresentationState launchAsLoginItem() {
    TavrinLaunchPresentationState presentation;
    // A launch event of `true` marks the presentation as a login-item launch, which, as the tests
    // below show, opens no window of its own.
    presentation.updateFromLaunchEvent(true);
    return presentation;
}

TEST(ShellRuntimeLaunch, ConstructionIsBracketedByItsTraceLinesAndRefreshesTheHotkeyThenAgainOnTheNextTurn) {
    ShellRuntimeWorld world;
    // Finished before build but with no turn run, so the notification is still queued and reaches
    // the runtime after construction.
    world.desktop().application().finishLaunching();
    world.build();
    // The session's own line falls between the two, written while it is built.
    EXPECT_EQ(world.traceEvents(), (std::vector<std::string>{"OrvaneRuntime.init started", "coordinator_init",
                                                             "OrvaneRuntime.init finished"}));
    EXPECT_EQ(world.logged("app_launch"), 1u);
    // The trace keeps no sources (they are not among its allowed details); the refreshes are counted instead.
    EXPECT_EQ(world.sessionTraceCount("hotkey_monitor_refresh_requested"), 1u);
    EXPECT_FALSE(world.runtime().hasFinishedLaunching()); // nothing finishes inside the initialiser

    // The next turns: the session's own refresh, queued while it was built, the status item controller's and the
    // runtime's second one; then the application's did-finish-launching notice arrives: the session refreshes once
    // more, launching finishes and the initial setup allows activation, whose refresh is the first that registers the
    // shortcut. The status window it opens activates the application, which registers the shortcut afresh.
    world.time().runUntilIdle();
    EXPECT_TRUE(world.runtime().hasFinishedLaunching());
    // Each of the seven requests was either blocked or started, 5 + 2 = 7; the blocked ones came
    // before the initial setup allowed activation.
    EXPECT_EQ(world.sessionTraceCount("hotkey_monitor_refresh_requested"), 7u);
    EXPECT_EQ(world.sessionTraceCount("hotkey_monitor_start_blocked"), 5u);
    EXPECT_EQ(world.sessionTraceCount("hotkey_monitor_started"), 2u);
    EXPECT_TRUE(world.graph().launchSession().isHotkeyMonitorStarted());
    EXPECT_TRUE(world.graph().memorySafetyController().isRunning());
}

TEST(ShellRuntimeLaunch, AnApplicationAlreadyRunningFinishesLaunchingThroughTheFirstFallbackPollOnce) {
    ShellRuntimeWorld world;
    world.desktop().application().finishLaunching(); // its notification passed before the runtime existed
    // Running until idle here delivers the notification while no runtime exists to receive it, so
    // only the fallback poll can finish launching.
    world.time().runUntilIdle();
    world.build();
    // The first poll fires 200 ms after construction: at 199 ms launching has not finished, and at
    // 200 ms it has.
    world.time().advance(199ms);
    EXPECT_FALSE(world.runtime().hasFinishedLaunching());
    world.time().advance(1ms);
    EXPECT_TRUE(world.runtime().hasFinishedLaunching());
    EXPECT_EQ(world.traceCount("launch"), 1u); // "launch fallback_completed attempt=1"

    // A late notification and more polls change nothing.
    world.desktop().application().finishLaunching();
    world.time().advance(2s);
    // Neither a direct poll nor a direct finishLaunching repeats the work, as the single trace
    // line, Edit menu and window below show.
    world.runtime().launchFallbackPoll(3);
    world.runtime().finishLaunching();
    EXPECT_EQ(world.traceCount("launch"), 1u);
    EXPECT_EQ(launchEditMenuCount(world.desktop().application().mainMenu()), 1u);
    EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{"SettingsView"});
    EXPECT_EQ(world.desktop().windows().madeCount(), 1u);
}

TEST(ShellRuntimeLaunch, TheDidFinishLaunchingNotificationFinishesLaunchingWithoutAFallbackLine) {
    ShellRuntimeWorld world;
    world.build();
    // The notification is scheduled at 100 ms of virtual time, and the first check comes at 50 ms.
    world.desktop().at(100ms, [&] { world.desktop().application().finishLaunching(); });
    world.time().advance(50ms);
    // The HUD's panel stands only once launching has finished.
    EXPECT_FALSE(world.desktop().hudPanel().isVisible());
    EXPECT_FALSE(world.graph().hudController().container());
    // At 150 ms the notification has arrived and launching has finished with it.
    world.time().advance(100ms);
    EXPECT_TRUE(world.runtime().hasFinishedLaunching());
    EXPECT_TRUE(world.desktop().hudPanel().isVisible());
    EXPECT_TRUE(world.graph().hudController().container());
    world.time().advance(5s);
    // No "launch" line in five more seconds: no fallback poll wrote anything once the notification
    // had finished launching.
    EXPECT_EQ(world.traceCount("launch"), 0u);
    EXPECT_EQ(launchEditMenuCount(world.desktop().application().mainMenu()), 1u);
    // After launching, the manual update action is able to check for updates.
    EXPECT_TRUE(world.graph().manualUpdateAction().canCheckForUpdates.get());
}

TEST(ShellRuntimeLaunch, AnApplicationThatNeverRunsEndsTheProcessWithStatusOneAfterTwentyFivePolls) {
    ShellRuntimeWorld world;
    // The application never finishes launching here, so only the fallback poll runs.
    world.build();
    // 24 polls at 200 ms each (4.8 s) leave the process running; the 25th, at 5 s, asks for the
    // exit.
    world.time().advance(24 * 200ms);
    EXPECT_TRUE(world.desktop().process().exitRequests().empty());
    world.time().advance(200ms);
    EXPECT_EQ(world.desktop().process().exitRequests(), std::vector<int>{ShellRuntime::kReadinessTimeoutExitStatus});
    EXPECT_EQ(world.lifecycle().reasons, std::vector<LaunchEndReason>{LaunchEndReason::launchReadinessTimeout});
    EXPECT_EQ(world.traceCount("launch"), 1u); // "launch fallback_exhausted attempts=25; exiting"
    // Ten more seconds bring no second exit request, so polling stops once it has given up.
    world.time().advance(10s);
    EXPECT_EQ(world.desktop().process().exitRequests().size(), 1u);
}

TEST(ShellRuntimeLaunch, ALoginItemLaunchWithEveryPermissionAllowsTheHotkeyAndOpensNoWindow) {
    ShellRuntimeWorld world;
    world.desktop().application().finishLaunching();
    // The default options grant every permission, so the initial setup has nothing to show.
    world.build(launchAsLoginItem());
    world.time().advance(1s);
    // The initial setup counts as presented even though no window opened.
    EXPECT_TRUE(world.runtime().hasPresentedInitialSetupWindow());
    EXPECT_TRUE(world.graph().launchSession().isHotkeyActivationAllowed());
    EXPECT_TRUE(world.graph().launchSession().isHotkeyMonitorStarted());
    EXPECT_EQ(world.sessionTraceCount("hotkey_monitor_started"), 1u);
    EXPECT_TRUE(world.desktop().windows().windows().empty());
    // The setup's trace line appears only when onboarding is due, as the next test shows.
    EXPECT_EQ(world.traceCount("presentInitialSetupIfNeeded"), 0u);
}

TEST(ShellRuntimeLaunch, ALoginItemLaunchWithoutTheMicrophoneStopsTheHotkeyAndOpensNoOnboarding) {
    // A microphone permission not yet decided counts as missing.
    ShellRuntimeWorld world({.microphone = platform::MicrophoneAuthorization::notDetermined});
    world.desktop().application().finishLaunching();
    world.build(launchAsLoginItem());
    world.time().advance(1s);
    EXPECT_FALSE(world.graph().launchSession().isHotkeyActivationAllowed());
    EXPECT_FALSE(world.graph().launchSession().isHotkeyMonitorStarted());
    // The HUD publishes why the shortcut is off.
    EXPECT_EQ(world.graph().sessionHud().published().hotkeyMonitorStatus.get(),
              "Complete onboarding to enable the global shortcut.");
    EXPECT_EQ(world.sessionTraceCount("hotkey_monitor_started"), 0u);
    EXPECT_TRUE(world.desktop().windows().windows().empty());
    EXPECT_EQ(world.traceCount("presentInitialSetupIfNeeded"), 1u); // "showOnboarding=true mic=false …"
}

TEST(ShellRuntimeLaunch, TheInitialSetupShowsOnboardingUntilEveryPermissionIsGrantedAndElseTheStatusWindow) {
    struct Case {
        const char* name;
        ShellRuntimeWorldOptions options;
        bool onboardingInProgress;
        bool onboarding;
    };
    // The default options grant everything; each other case takes away one condition, and any one
    // of them sends the setup to onboarding.
    const Case cases[] = {
        {"all granted", {}, false, false},
        {"accessibility denied", {.accessibilityTrusted = false}, false, true},
        {"microphone denied", {.microphone = platform::MicrophoneAuthorization::denied}, false, true},
        {"onboarding in progress", {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRuntimeWorld world(c.options);
        if (c.onboardingInProgress) {
            // Written to the channel's defaults suite before build, so it is already there when
            // the runtime launches.
            ASSERT_TRUE(world.defaults()->set("Tavrin.onboardingInProgress", true));
        }
        world.desktop().application().finishLaunching();
        world.build();
        world.time().advance(1s);
        // Exactly one window, either onboarding or the status window's SettingsView, and hotkey
        // activation allowed exactly when there is no onboarding.
        EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{c.onboarding ? "onboarding" : "SettingsView"});
        EXPECT_EQ(world.graph().launchSession().isHotkeyActivationAllowed(), !c.onboarding);
    }
}

TEST(ShellRuntimeLaunch, ADuplicateFoundByTheInitialSetupRecordsItAndQuitsThroughTheOrdinaryPath) {
    ShellRuntimeWorld world;
    // Another running copy with the world's default bundle identifier, pid 100.
    auto& elder = world.desktop().launch({.bundleIdentifier = "com.varnel.dictation", .name = "Tavrin", .pid = 100});
    // An earlier launch date makes that copy the elder, so the one built here is the duplicate.
    elder.launchDate -= 1h;
    world.desktop().application().finishLaunching();
    world.build();
    world.time().advance(1s);
    EXPECT_EQ(world.lifecycle().reasons, std::vector<LaunchEndReason>{LaunchEndReason::duplicateInstance});
    // The ordinary path: one terminate request to the application.
    EXPECT_EQ(world.desktop().application().terminateRequests(), 1);
    // Once the duplicate is found, no setup window is presented.
    EXPECT_FALSE(world.runtime().hasPresentedInitialSetupWindow());
    EXPECT_TRUE(world.desktop().windows().windows().empty());
}

TEST(ShellRuntimeLaunch, AReopenThatArrivedDuringConstructionIsServedWhenLaunchingFinishes) {
    ShellRuntimeWorld world;
    world.desktop().application().finishLaunching();
    world.build(launchAsLoginItem()); // a login-item launch shows nothing of its own
    // Set right after build, before any turn has run, so the request is waiting when launching
    // finishes.
    world.runtime().setPendingReopenRequest();
    EXPECT_TRUE(world.desktop().windows().windows().empty());
    world.time().advance(1s);
    // The SettingsView comes from the reopen, because the login-item launch opens nothing itself.
    EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{"SettingsView"});
    // Serving the reopen clears the pending flag.
    EXPECT_FALSE(world.runtime().pendingReopenRequest());
}

TEST(ShellRuntimeLaunch, TheStoredAppearanceIsAppliedWhenLaunchingFinishes) {
    ShellRuntimeWorld world;
    ASSERT_TRUE(world.defaults()->set("Tavrin.appearanceMode", "dark"));
    world.desktop().application().finishLaunching();
    world.build();
    // Right after build the appearance is untouched; applying it waits for launching to finish.
    EXPECT_EQ(world.desktop().application().appearanceOverride(), std::nullopt);
    world.time().advance(1s);
    // The stored mode "dark" comes out as darkAqua.
    EXPECT_EQ(world.desktop().application().appearanceOverride(), platform::Appearance::darkAqua);
    EXPECT_TRUE(world.runtime().appearanceLaunchController().didApplyStoredPreference());
}

// A build whose onboarding includes signing in ("ui": its sign-in experience comes from the build, and its client
// authentication mode is not baked, which requires sign-in).
class ShellRuntimeInitialAuthTest : public ::testing::Test {
protected:
    // The member initialiser gives the world the "ui" bundle identifier before SetUp builds the
    // runtime.
    ShellRuntimeWorld world{{.bundleIdentifier = std::string("com.varnel.dictation.ui")}};

    void SetUp() override {
        world.desktop().application().finishLaunching();
        world.build();
        // The ASSERT stops the test when launching has not finished, since every wait below is
        // measured from that point.
        world.time().runUntilIdle(); // the did-finish-launching notification finishes launching
        ASSERT_TRUE(world.runtime().hasFinishedLaunching());
    }
};

TEST_F(ShellRuntimeInitialAuthTest, WithoutAnAccountChangeTheWaitEndsAfterTwoSecondsWithOnboarding) {
    // After launching, the runtime waits for the first account resolution before it presents any
    // setup window.
    EXPECT_TRUE(world.runtime().isWaitingForInitialAuth());
    EXPECT_FALSE(world.runtime().hasPresentedInitialSetupWindow());
    // After 1 999 ms the wait still holds; the next millisecond reaches the two-second fallback.
    world.time().advance(1'999ms);
    EXPECT_FALSE(world.runtime().hasResolvedInitialAuth());
    world.time().advance(1ms);
    EXPECT_TRUE(world.runtime().hasResolvedInitialAuth());
    // The fallback logs its resolution with reason "timeout" and signed_in "false".
    EXPECT_EQ(world.loggedFields("initial_auth_resolved", "reason"), std::vector<std::string>{"timeout"});
    EXPECT_EQ(world.loggedFields("initial_auth_resolved", "signed_in"), std::vector<std::string>{"false"});
    EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{"onboarding"}); // not signed in
    EXPECT_FALSE(world.runtime().isWaitingForInitialAuth());
}

TEST_F(ShellRuntimeInitialAuthTest, TheFirstAccountChangeEndsTheWaitOnTheNextTurnAndTheFallbackNeverFires) {
    world.time().advance(500ms);
    // Assigning the account state is the account change that ends the wait.
    world.graph().accountService().state() = SupabaseAuthState::signingIn();
    EXPECT_FALSE(world.runtime().hasResolvedInitialAuth()); // once the change has been applied
    world.time().runUntilIdle();
    EXPECT_TRUE(world.runtime().hasResolvedInitialAuth());
    // A second change after the resolution adds no record: the only logged reason stays
    // "auth_event".
    world.graph().accountService().state() = SupabaseAuthState::failed("x");
    world.time().advance(5s);
    EXPECT_EQ(world.loggedFields("initial_auth_resolved", "reason"), std::vector<std::string>{"auth_event"});
    EXPECT_EQ(world.visibleWindowViews(), std::vector<std::string>{"onboarding"});
    // One window in all, so the two-second fallback did not open a second onboarding window.
    EXPECT_EQ(world.desktop().windows().madeCount(), 1u);
}

TEST_F(ShellRuntimeInitialAuthTest, ATriggerAfterTheRuntimeIsGoneWritesNothing) {
    const auto before = world.traceEvents();
    // Stops the graph and releases the runtime before the two-second fallback is due.
    world.stopAndRelease();
    world.time().advance(5s);
    // Advancing past the fallback leaves the trace as it was and logs no resolution.
    EXPECT_EQ(world.traceEvents(), before);
    EXPECT_EQ(world.logged("initial_auth_resolved"), 0u);
}

TEST(ShellRuntimeLaunch, ARecoveryReceiptIsConsumedOnceAndThePendingNoticeFlagIsReset) {
    ShellRuntimeWorld world;
    // The supervisor's folder for the world's bundle identifier, inside the simulated file system.
    const auto folder = *MemorySupervisorDirectory::path(world.desktop().fileSystem(), "com.varnel.dictation");
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    const auto receipt =
        *MemorySupervisorRecoveryReceipt::hardLimit("e621e1f8-c36c-495a-93fc-0c247a3e6e5f", 4, 1'073'741'824).encode();
    // Written under the name the runtime consumes, recovery-v1.json.
    testsupport::writeFile(folder / "recovery-v1.json", receipt);
    ::chmod((folder / "recovery-v1.json").c_str(), 0600);

    world.desktop().application().finishLaunching();
    world.build();
    world.time().advance(1s);
    // One second after build, the runtime has read the receipt and presented its notice.
    EXPECT_TRUE(world.runtime().hasPresentedMemoryRecoveryNotice());
    // Consuming the receipt deletes its file.
    EXPECT_FALSE(std::filesystem::exists(folder / "recovery-v1.json"));
    EXPECT_EQ(world.loggedFields("memory_safety_event", "memory_action"),
              std::vector<std::string>{"helper_recovery_receipt"});
    auto defaults = world.defaults();
    // The pending-notice flag in the channel suite is false again after the notice.
    EXPECT_EQ(defaults->boolValue("Tavrin.memorySafety.v1.recoveryNoticePending"), false);

    world.runtime().presentMemoryRecoveryNoticeIfNeeded(); // scheduled twice in one launch: nothing more
    EXPECT_EQ(world.logged("memory_safety_event"), 1u);
}

} // namespace
} // namespace orvane
