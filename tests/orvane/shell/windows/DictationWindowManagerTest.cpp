/*
 * Exercises the window manager that the WindowManagerWorld fixture builds: the single settings
 * window and its frame limits, the onboarding window and the hotkey gate that blocks the shortcut,
 * memory-refusal episodes, the account teardown that swaps the settings content for a placeholder,
 * and the callbacks the settings view is given. Each test gets a manager from build(), drives it
 * through its public calls and the simulated windows, permissions and session, then checks window
 * specs, visibility, key status and the session's log of hotkey calls. Several tests reset
 * manager_ and then check that callbacks kept by views do nothing to a manager that is gone, or
 * still record what they must.
 */
#include "tests/orvane/shell/windows/WindowManagerWorld.h"

#include "orvane/history/HistoryDeletionError.h"
#include "orvane/shell/windows/AccountUpdatingPlaceholder.h"

namespace orvane::testsupport {
namespace {

using platform::Rect;
using platform::Size;
using platform::WindowID;

// Empty subclass, so that each TEST_F can reach the world's build(), windows(), contents_,
// session_ and defaults doubles.
class DictationWindowManagerTest : public WindowManagerWorld {};

// ---- The settings window.

TEST_F(DictationWindowManagerTest, TwoSettingsRequestsMakeOneWindowThatKeepsItsPageUnlessGivenOne) {
    auto& manager = build();
    // On the first request a destination both creates the window and sets the page on the
    // manager's shared navigation.
    manager.showSettingsWindow(TavrinSettingsDestination::account);
    ASSERT_TRUE(manager.settingsWindow());
    const WindowID window = *manager.settingsWindow();
    EXPECT_TRUE(windows().isVisible(window));
    EXPECT_TRUE(windows().isKey(window));
    EXPECT_EQ(viewOf(window), "SettingsView");
    const auto* spec = windows().spec(window);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->title, "Настройки");
    EXPECT_TRUE(spec->titleHidden);
    EXPECT_TRUE(spec->titlebarTransparent);
    EXPECT_TRUE(spec->movableByBackground);
    EXPECT_TRUE(spec->hidesOnDeactivate);
    EXPECT_FALSE(spec->releasedWhenClosed);
    EXPECT_EQ(spec->frameAutosaveName, "DictationSettingsWindow");
    EXPECT_EQ(spec->backgroundToken, "windowBackgroundNSColor");
    EXPECT_TRUE(windows().style(window).resizable);
    // With no frame saved under the autosave name, the window opens at this default size.
    EXPECT_EQ(windows().frame(window).size, (Size{1000, 760}));
    EXPECT_EQ(manager.settingsNavigation().destination.get(), TavrinSettingsDestination::account);

    // The user closes it and takes the resizable style away; the next request brings the same window back.
    EXPECT_TRUE(windows().clickCloseButton(window));
    // Clearing the style shows that each showing puts resizable back, rather than relying on the
    // style the window already had.
    windows().setStyle(window, {});
    manager.showSettingsWindow();
    EXPECT_EQ(manager.settingsWindow(), window);
    EXPECT_EQ(windows().windows().size(), 1u);
    // contents_ records every settings view the manager builds, so a single entry proves the
    // second request reused the first view.
    EXPECT_EQ(contents_.settings.size(), 1u) << "the content is built once";
    EXPECT_TRUE(windows().isVisible(window));
    EXPECT_TRUE(windows().style(window).resizable) << "added again on every showing";
    EXPECT_EQ(manager.settingsNavigation().destination.get(), TavrinSettingsDestination::account)
        << "no destination keeps the page";
    // Giving a destination to an existing window switches its page without building a new view.
    manager.showSettingsWindow(TavrinSettingsDestination::history);
    EXPECT_EQ(manager.settingsNavigation().destination.get(), TavrinSettingsDestination::history);
    EXPECT_EQ(contents_.settings.front()->navigation.get(), &manager.settingsNavigation())
        << "the view follows the window manager's navigation";
}

TEST_F(DictationWindowManagerTest, ASavedFrameLargerThanTheVisibleFrameIsShrunkIntoIt) {
    // The saved frame is larger than the screen in both dimensions and starts off its left edge,
    // so the manager has to clamp both its origin and its size to the visible frame.
    windows().setSavedFrame("DictationSettingsWindow", {{-100, 50}, {2000, 1200}});
    auto& manager = build();
    manager.showSettingsWindow();
    const WindowID window = *manager.settingsWindow();
    const Rect visible = desktop_.screens().screens().front().visibleFrame;
    EXPECT_EQ(windows().frame(window), visible);
    // The minimum is fixed at 900×700 while the maximum follows the screen's visible size, so a
    // resize can never go past the screen.
    EXPECT_EQ(windows().minSize(window), (Size{900, 700}));
    EXPECT_EQ(windows().maxSize(window), visible.size);
}

TEST_F(DictationWindowManagerTest, ASmallerSavedFrameStaysWhereTheUserLeftIt) {
    // This frame is at or above the 900×700 minimum, so it is kept as saved, origin included.
    windows().setSavedFrame("DictationSettingsWindow", {{100, 40}, {950, 720}});
    auto& manager = build();
    manager.showSettingsWindow();
    EXPECT_EQ(windows().frame(*manager.settingsWindow()), (Rect{{100, 40}, {950, 720}}))
        << "a saved frame wins over the centring";
}

TEST_F(DictationWindowManagerTest, DraggingTheSettingsWindowsEdgeStopsAtTheScreensLimits) {
    auto& manager = build();
    manager.showSettingsWindow();
    const WindowID window = *manager.settingsWindow();
    const Size visible = desktop_.screens().screens().front().visibleFrame.size;
    // A drag below the minimum is raised to 900×700, a drag past the screen is cut to the visible
    // size, and a size in between is taken as asked.
    EXPECT_EQ(windows().dragResize(window, {500, 300}), (Size{900, 700}));
    EXPECT_EQ(windows().dragResize(window, {3000, 3000}), visible);
    EXPECT_EQ(windows().dragResize(window, {1200, 800}), (Size{1200, 800}));
}

TEST_F(DictationWindowManagerTest, IncompletePermissionsSendEveryPageButHistoryToOnboarding) {
    auto& manager = build();
    // Without the microphone, permissions count as incomplete, and only the history page stays
    // reachable.
    withdrawMicrophone();
    // The empty optional covers a request that names no destination.
    for (auto destination :
         {std::optional<TavrinSettingsDestination>{}, std::optional(TavrinSettingsDestination::general),
          std::optional(TavrinSettingsDestination::text), std::optional(TavrinSettingsDestination::appearance),
          std::optional(TavrinSettingsDestination::account)}) {
        manager.showSettingsWindow(destination);
        EXPECT_FALSE(manager.settingsWindow());
        ASSERT_TRUE(manager.onboardingWindow());
        EXPECT_TRUE(windows().isVisible(*manager.onboardingWindow()));
    }
    // None of the redirected requests changed the page, so the navigation still sits on general.
    EXPECT_EQ(manager.settingsNavigation().destination.get(), TavrinSettingsDestination::general);
    // History is exempt from the redirect and opens settings as key even while the microphone is
    // withdrawn.
    manager.showSettingsWindow(TavrinSettingsDestination::history);
    ASSERT_TRUE(manager.settingsWindow());
    EXPECT_TRUE(windows().isKey(*manager.settingsWindow()));
    EXPECT_EQ(manager.settingsNavigation().destination.get(), TavrinSettingsDestination::history);
}

// ---- Onboarding and the shortcut's gate.

TEST_F(DictationWindowManagerTest, TheStatusWindowIsTheGeneralPageOrOnboardingWhenItIsRequired) {
    auto& manager = build();
    // The status window always opens the general page, even after history was chosen.
    manager.showSettingsWindow(TavrinSettingsDestination::history);
    manager.showStatusWindow();
    EXPECT_EQ(manager.settingsNavigation().destination.get(), TavrinSettingsDestination::general);
    EXPECT_FALSE(manager.onboardingWindow());

    // Denying accessibility makes onboarding required, so the status window shows onboarding
    // instead of settings.
    published().accessibilityPermissionStatus = AccessibilityPermissionStatus::denied;
    manager.showStatusWindow();
    ASSERT_TRUE(manager.onboardingWindow());
    EXPECT_TRUE(windows().isKey(*manager.onboardingWindow()));
    const auto* spec = windows().spec(*manager.onboardingWindow());
    EXPECT_EQ(spec->title, "Tavrin");
    EXPECT_EQ(spec->contentSize, (Size{440, 520}));
    EXPECT_FALSE(spec->hidesOnDeactivate);
    EXPECT_FALSE(windows().style(*manager.onboardingWindow()).resizable);
    EXPECT_TRUE(onboardingInProgress());
    // Presenting onboarding turns the shortcut off through the session and names the reason.
    EXPECT_EQ(session_.hotkeyCalls.back(), (std::pair<bool, std::string>{false, "onboarding_presented"}));
}

TEST_F(DictationWindowManagerTest, ARequiredSignInThatIsNotDoneSendsAReopenToOnboarding) {
    // With sign-in required and the account signed out, onboarding is required even though every
    // permission is granted, as the permissionsIncomplete check below confirms.
    signInRequired_ = true;
    makeAccount();
    account_->state() = SupabaseAuthState::signedOut();
    auto& manager = build();
    manager.showStatusWindow();
    EXPECT_TRUE(manager.onboardingWindow());
    EXPECT_FALSE(manager.settingsWindow());
    EXPECT_FALSE(manager.permissionsIncomplete());

    // Signing in is not enough on its own, because the in-progress flag stored in the channel
    // defaults is still set.
    account_->state() = SupabaseAuthState::signedIn(std::nullopt);
    EXPECT_TRUE(manager.isOnboardingRequired()) << "still marked in progress until it completes";
    signInRequired_ = false;
    // Only once the sign-in requirement is dropped and the stored flag is cleared does onboarding
    // stop being required.
    channelDefaults_.set(DictationWindowManager::kOnboardingInProgressKey, false).value();
    EXPECT_FALSE(manager.isOnboardingRequired());
}

TEST_F(DictationWindowManagerTest, RestartFalseKeepsTheOnboardingStepRestartTrueStartsAgain) {
    auto& manager = build();
    // Passing false reuses an onboarding window and view that already exist.
    manager.showOnboardingWindow(false);
    const WindowID first = *manager.onboardingWindow();
    EXPECT_TRUE(windows().clickCloseButton(first));
    manager.showOnboardingWindow(false);
    EXPECT_EQ(manager.onboardingWindow(), first);
    EXPECT_EQ(contents_.onboarding.size(), 1u) << "the same view, at the step the user left";
    EXPECT_TRUE(windows().isVisible(first));

    // Passing true discards the old window and builds a fresh view.
    manager.showOnboardingWindow(true);
    ASSERT_TRUE(manager.onboardingWindow());
    EXPECT_NE(manager.onboardingWindow(), first);
    EXPECT_EQ(contents_.onboarding.size(), 2u) << "a fresh view starts at its first step";
    // A fresh view starts with the right command preset selected.
    EXPECT_EQ(contents_.onboarding.back()->selectedPreset, GlobalHotkeyShortcutPreset::rightCommand);
    const auto listed = windows().windows();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), first), 0) << "the old onboarding window is gone";
    EXPECT_FALSE(manager.isHotkeyGateActive()) << "a restart while onboarding is in progress does not gate";
}

TEST_F(DictationWindowManagerTest, ARestartAfterACompletedOnboardingGatesTheShortcutUntilStatusWindowOrExternalSignIn) {
    auto& manager = build();
    // Onboarding is not in progress here, so a restart gates the shortcut: the hotkey is
    // disallowed and the in-progress flag stays unset.
    manager.showOnboardingWindow(true);
    EXPECT_TRUE(manager.isHotkeyGateActive());
    EXPECT_FALSE(session_.hotkeyAllowed);
    EXPECT_FALSE(onboardingInProgress());

    // Restart false while gated shows the same window and does not mark onboarding in progress.
    manager.showOnboardingWindow(false);
    EXPECT_FALSE(onboardingInProgress());

    // While onboarding is on screen nothing lifts the gate.
    manager.openHotkeyGateIfSatisfied("external_account_sign_in");
    EXPECT_TRUE(manager.isHotkeyGateActive());
    EXPECT_FALSE(session_.hotkeyAllowed);

    // Onboarding still required (microphone withdrawn) keeps it too, even off screen.
    windows().clickCloseButton(*manager.onboardingWindow());
    // The window is closed now, but the withdrawn microphone makes onboarding required again,
    // which keeps the gate shut.
    withdrawMicrophone();
    manager.openHotkeyGateIfSatisfied("external_account_sign_in");
    EXPECT_TRUE(manager.isHotkeyGateActive());

    grantMicrophone();
    // Both conditions are met (onboarding is off screen and no longer required), so the gate lifts
    // and the session receives the caller's reason.
    manager.openHotkeyGateIfSatisfied("external_account_sign_in");
    EXPECT_FALSE(manager.isHotkeyGateActive());
    EXPECT_EQ(session_.hotkeyCalls.back(), (std::pair<bool, std::string>{true, "external_account_sign_in"}));

    // The status window lifts it the same way.
    manager.showOnboardingWindow(true);
    windows().clickCloseButton(*manager.onboardingWindow());
    // With onboarding closed and not required, the status window lifts the gate and brings
    // settings up as key.
    manager.showStatusWindow();
    EXPECT_FALSE(manager.isHotkeyGateActive());
    EXPECT_EQ(session_.hotkeyCalls.back(), (std::pair<bool, std::string>{true, "status_window_gate_satisfied"}));
    EXPECT_TRUE(windows().isKey(*manager.settingsWindow()));
}

TEST_F(DictationWindowManagerTest, CompletingOnboardingLiftsTheGateDropsTheWindowAndShowsTheGeneralPage) {
    auto& manager = build();
    manager.showOnboardingWindow(true);
    const WindowID onboarding = *manager.onboardingWindow();
    // onFinish is the completion callback handed to the onboarding view.
    contents_.onboarding.back()->onFinish();
    EXPECT_FALSE(manager.onboardingWindow());
    EXPECT_FALSE(windows().isVisible(onboarding));
    EXPECT_FALSE(manager.isHotkeyGateActive());
    EXPECT_EQ(session_.hotkeyCalls.back(), (std::pair<bool, std::string>{true, "onboarding_completed"}));
    ASSERT_TRUE(manager.settingsWindow());
    EXPECT_TRUE(windows().isKey(*manager.settingsWindow()));
    EXPECT_EQ(manager.settingsNavigation().destination.get(), TavrinSettingsDestination::general);

    // The view's finish outlives the window manager: completion is still recorded.
    channelDefaults_.set(DictationWindowManager::kOnboardingInProgressKey, true).value();
    // Copy the callback before the reset so that it outlives the manager.
    auto finish = contents_.onboarding.back()->onFinish;
    manager_.reset();
    finish();
    EXPECT_FALSE(onboardingInProgress());
}

TEST_F(DictationWindowManagerTest,
       OnboardingPresentedOutsideTheGateKeepsTheShortcutOffAcrossARelaunchUntilItCompletes) {
    build();
    withdrawMicrophone();
    // Onboarding reached through the status window, not through a restart, is marked in progress
    // and turns the shortcut off.
    manager().showStatusWindow();
    EXPECT_TRUE(onboardingInProgress());
    EXPECT_FALSE(session_.hotkeyAllowed);

    // The next launch: the microphone is back, but onboarding was left unfinished.
    manager_.reset();
    grantMicrophone();
    session_.hotkeyAllowed = true;
    auto& relaunched = build();
    // The stored in-progress flag alone is enough to make onboarding required.
    EXPECT_TRUE(relaunched.isOnboardingRequired());
    relaunched.showStatusWindow();
    ASSERT_TRUE(relaunched.onboardingWindow());
    // Presenting onboarding turns the shortcut off again, and settings is not opened.
    EXPECT_FALSE(session_.hotkeyAllowed);
    EXPECT_FALSE(relaunched.settingsWindow());

    contents_.onboarding.back()->onFinish();
    EXPECT_TRUE(session_.hotkeyAllowed);
    EXPECT_FALSE(onboardingInProgress());
}

// ---- Memory refusal episodes.

TEST_F(DictationWindowManagerTest, AMemoryRefusalBringsUpTheSettingsOncePerEpisode) {
    auto& manager = build();
    // Memory admission is closed both in the session and in the published state, yet without a
    // memoryPaused error the refusal does nothing.
    session_.admissionNow = false;
    published().memoryAdmissionOpen = false;

    // Not (yet) a memory pause: nothing.
    manager.presentMemoryRefusal();
    EXPECT_FALSE(manager.settingsWindow());
    EXPECT_FALSE(manager.memoryRefusalWindowHandledThisEpisode());

    // A refusal needs all three: a memoryPaused error, admission still closed at the moment of the
    // call, and onboarding not required.
    published().lastErrorKind = DictationErrorKind::memoryPaused;
    // Admission open again by now: nothing.
    session_.admissionNow = true;
    manager.presentMemoryRefusal();
    EXPECT_FALSE(manager.settingsWindow());
    session_.admissionNow = false;

    // During onboarding: nothing.
    withdrawMicrophone();
    // While onboarding is required the refusal is ignored, and it does not open onboarding either.
    manager.presentMemoryRefusal();
    EXPECT_FALSE(manager.settingsWindow());
    EXPECT_FALSE(manager.onboardingWindow());
    grantMicrophone();

    // Every condition now holds, so settings opens and the episode is marked handled.
    manager.presentMemoryRefusal();
    ASSERT_TRUE(manager.settingsWindow());
    EXPECT_TRUE(manager.memoryRefusalWindowHandledThisEpisode());
    windows().clickCloseButton(*manager.settingsWindow());
    manager.presentMemoryRefusal();
    EXPECT_FALSE(windows().isVisible(*manager.settingsWindow())) << "once per episode";

    // Repeated closed values change nothing; the reopening clears the flag.
    published().memoryAdmissionOpen = false;
    EXPECT_TRUE(manager.memoryRefusalWindowHandledThisEpisode());
    published().memoryAdmissionOpen = true;
    EXPECT_FALSE(manager.memoryRefusalWindowHandledThisEpisode());
    published().memoryAdmissionOpen = false;
    manager.presentMemoryRefusal();
    EXPECT_TRUE(windows().isVisible(*manager.settingsWindow()));
}

TEST_F(DictationWindowManagerTest, ARefusalWithTheSettingsAlreadyVisibleCountsAsHandledAndShowsNothing) {
    auto& manager = build();
    manager.showSettingsWindow();
    // Count the raises beforehand, to show the refusal does not raise a window that is already
    // visible.
    const auto raisedBefore = desktop_.callLog().count("windows.makeKeyAndOrderFront");
    session_.admissionNow = false;
    published().lastErrorKind = DictationErrorKind::memoryPaused;
    manager.presentMemoryRefusal();
    EXPECT_TRUE(manager.memoryRefusalWindowHandledThisEpisode());
    EXPECT_EQ(desktop_.callLog().count("windows.makeKeyAndOrderFront"), raisedBefore);
}

// ---- The account teardown.

TEST_F(DictationWindowManagerTest, TheAccountTeardownKeepsTheHistoryPageOrFallsBackToGeneralWithIncompletePermissions) {
    // Each case gives the page shown before teardown, whether the microphone is granted, and the
    // page expected afterwards.
    struct Case {
        TavrinSettingsDestination page;
        bool permissionsComplete;
        TavrinSettingsDestination after;
    };
    for (const Case& c : {Case{TavrinSettingsDestination::history, false, TavrinSettingsDestination::history},
                          Case{TavrinSettingsDestination::account, false, TavrinSettingsDestination::general},
                          Case{TavrinSettingsDestination::text, false, TavrinSettingsDestination::general},
                          Case{TavrinSettingsDestination::account, true, TavrinSettingsDestination::account}}) {
        // A fresh manager for each case, with the microphone granted again because the previous
        // case may have withdrawn it.
        manager_.reset();
        grantMicrophone();
        auto& manager = build();
        manager.showSettingsWindow(TavrinSettingsDestination::history);
        // For the history case, a request with no destination keeps the history page set just
        // above; the other cases name their page.
        manager.showSettingsWindow(c.page == TavrinSettingsDestination::history ? std::nullopt : std::optional(c.page));
        ASSERT_EQ(manager.settingsNavigation().destination.get(), c.page);
        if (!c.permissionsComplete) {
            withdrawMicrophone();
        }
        const TavrinSettingsNavigation* before = &manager.settingsNavigation();
        // Teardown replaces the navigation object; the new one keeps the page unless permissions
        // are incomplete and the page is not history, in which case it falls back to general.
        manager.prepareForAccountUnmount();
        EXPECT_NE(&manager.settingsNavigation(), before) << "a new navigation for the new account";
        EXPECT_EQ(manager.settingsNavigation().destination.get(), c.after);
    }
}

TEST_F(DictationWindowManagerTest, TheTeardownShowsThePlaceholderEndingASheetAndTheContentComesBackOnce) {
    auto& manager = build();
    manager.showSettingsWindow(TavrinSettingsDestination::account);
    const WindowID window = *manager.settingsWindow();
    // A second window, attached as a sheet, to check that the teardown ends it.
    const WindowID sheet = windows().makeWindow({.title = "sheet", .contentSize = {300, 200}}, {});
    windows().beginSheet(window, sheet);
    // Closing the settings window lets the test show that restoring does not reopen it.
    windows().clickCloseButton(window);

    manager.prepareForAccountUnmount();
    EXPECT_FALSE(windows().attachedSheet(window));
    EXPECT_EQ(viewOf(window), "AccountUpdatingPlaceholder");
    auto placeholder = modelOf<AccountUpdatingPlaceholder>(window);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->label, "Обновляем аккаунт…");
    EXPECT_TRUE(placeholder->showsProgressIndicator);
    EXPECT_EQ(placeholder->backgroundToken, "windowBackground");
    // This flag is set only when the placeholder has replaced real settings content.
    EXPECT_TRUE(manager.settingsContentNeedsAccountRestore());

    // Builds a second settings view, bound to the new navigation, in the same window.
    manager.restoreSettingsContentIfNeeded();
    EXPECT_EQ(viewOf(window), "SettingsView");
    ASSERT_EQ(contents_.settings.size(), 2u);
    EXPECT_EQ(contents_.settings.back()->navigation.get(), &manager.settingsNavigation())
        << "the new content follows the new navigation, so the page survives";
    EXPECT_EQ(manager.settingsNavigation().destination.get(), TavrinSettingsDestination::account);
    EXPECT_FALSE(windows().isVisible(window)) << "restoring does not show the window";
    manager.restoreSettingsContentIfNeeded();
    EXPECT_EQ(contents_.settings.size(), 2u) << "once";
}

TEST_F(DictationWindowManagerTest, WithoutASettingsWindowTheTeardownOnlyReplacesTheNavigation) {
    auto& manager = build();
    // With no window there is no content to replace, so no restore is pending and restoring builds
    // nothing.
    manager.prepareForAccountUnmount();
    EXPECT_FALSE(manager.settingsContentNeedsAccountRestore());
    manager.restoreSettingsContentIfNeeded();
    EXPECT_TRUE(contents_.settings.empty());
    EXPECT_TRUE(windows().windows().empty());
}

// ---- The settings view's actions.

TEST_F(DictationWindowManagerTest, SigningOutFromSettingsTearsTheHistoryDownOnlyWhereAManualSignOutIsAllowed) {
    // Of the two experiences, only email registration allows a manual sign-out.
    for (auto experience :
         {AppAuthenticationExperience::emailRegistration, AppAuthenticationExperience::automaticAnonymous}) {
        const bool allowed = experience == AppAuthenticationExperience::emailRegistration;
        manager_.reset();
        // The counters and the history adapter are fresh for each experience, so every expectation
        // counts this iteration alone.
        unmounts_ = 0;
        backendSignOuts_ = 0;
        auto& adapter = resetAdapter();
        makeAccount(experience);
        auto& manager = build();
        // Synchronizing mounts the account's history namespace, so that the teardown can be
        // observed unmounting it.
        EXPECT_TRUE(finish(adapter.synchronize()));
        ASSERT_TRUE(adapter.activeAccountNamespace());
        manager.showSettingsWindow();
        contents_.settings.back()->onSignOut();
        // The sign-out is asynchronous; running virtual time until idle lets it finish before the
        // checks.
        time_.runUntilIdle();
        // When allowed: the teardown is prepared, the namespace is unmounted once, the auth state
        // is signed out and the backend is called once; when refused, none of these happen.
        EXPECT_EQ(adapter.signOutTeardownPrepared(), allowed);
        EXPECT_EQ(adapter.activeAccountNamespace().has_value(), !allowed) << "the history stays mounted when refused";
        EXPECT_EQ(unmounts_, allowed ? 1 : 0);
        EXPECT_EQ(account_->state().get().phase == SupabaseAuthState::Phase::signedOut, allowed);
        EXPECT_EQ(backendSignOuts_, allowed ? 1 : 0);
    }
}

TEST_F(DictationWindowManagerTest, ClearingHistoryGoesThroughTheSessionAndFailsOnceTheWindowManagerIsGone) {
    auto& manager = build();
    manager.showSettingsWindow();
    // Copied callback, so it can still be called after the manager is reset.
    auto clear = contents_.settings.back()->onClearHistory;
    // The lease is forwarded to the session unchanged, namespace and generation included.
    const HistoryWriteLease lease{.namespaceDirectoryName = kNamespace, .generation = 3};
    finish(clear(lease));
    ASSERT_EQ(session_.clearedLeases.size(), 1u);
    EXPECT_EQ(session_.clearedLeases.front(), lease);

    // After the reset the callback fails with notMounted and never reaches the session, so the
    // count below stays at one.
    manager_.reset();
    try {
        finish(clear(lease));
        FAIL() << "expected notMounted";
    } catch (const HistoryDeletionError& error) {
        EXPECT_EQ(error.code(), HistoryDeletionErrorCode::notMounted);
    }
    EXPECT_EQ(session_.clearedLeases.size(), 1u);
}

TEST_F(DictationWindowManagerTest, MissingPermissionsFromSettingsOpenOnboardingWhereItWasLeft) {
    auto& manager = build();
    manager.showSettingsWindow();
    // With feedback turned off the view gets an empty onHistoryFeedback callback.
    EXPECT_FALSE(contents_.settings.back()->onHistoryFeedback) << "feedback is off";
    // A settings view reporting missing core permissions opens onboarding as key and marks it in
    // progress.
    contents_.settings.back()->onMissingCorePermissions();
    ASSERT_TRUE(manager.onboardingWindow());
    EXPECT_TRUE(windows().isKey(*manager.onboardingWindow()));
    EXPECT_TRUE(onboardingInProgress());
}

// ---- Showing a window.

TEST_F(DictationWindowManagerTest, ShowingAWindowActivatesTwiceAndTracesOnlyTheEventWord) {
    auto& manager = build();
    // Clear the log so the counts cover this single showing.
    desktop_.callLog().clear();
    // Showing activates the app and orders the window front straight away, then queues a repeat of
    // both for the next turn of the main loop.
    manager.showSettingsWindow();
    EXPECT_EQ(desktop_.callLog().count("application.activate"), 1u);
    EXPECT_EQ(desktop_.callLog().count("windows.orderFrontRegardless"), 1u);
    time_.runUntilIdle();
    EXPECT_EQ(desktop_.callLog().count("application.activate"), 2u) << "once more on the next turn";
    EXPECT_EQ(desktop_.callLog().count("windows.orderFrontRegardless"), 2u);
    // Each activation writes one trace line that ends in the event word; the window title must not
    // appear in it.
    const auto lines = traceLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_TRUE(line.ends_with("] showWindow")) << line;
        EXPECT_EQ(line.find("Настройки"), std::string::npos);
    }
}

TEST_F(DictationWindowManagerTest, TheDeferredSecondActivationDoesNothingOnceTheWindowManagerIsGone) {
    auto& manager = build();
    manager.showSettingsWindow();
    // The queued repeat must check that the manager still exists, so after the reset only the
    // first activation is logged.
    manager_.reset();
    time_.runUntilIdle();
    EXPECT_EQ(desktop_.callLog().count("application.activate"), 1u);
}

} // namespace
} // namespace orvane::testsupport
