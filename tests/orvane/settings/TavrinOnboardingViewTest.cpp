/*
 * Tests the onboarding view's step machine through `OnboardingWorld`: the shown step and dot
 * position, the back button's visibility and enablement, and permission gating. They also cover
 * the hotkey page's lifecycle, the order of finishing and the log lines and change notifications
 * that moves produce. `signInRequired` inserts the sign-in step, turning four dots into five.
 * `makeView(step)` starts from a stored step. The shown step is derived from the stored step and
 * the world's current requirements, so the two can differ.
 */
#include "tests/orvane/settings/OnboardingFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using onboarding_test::OnboardingWorld;
using enum OnboardingStep;
using enum GlobalHotkeyShortcutPreset;

// The page shown with the dots: "permissions 2/4".
std::string onboardingPosition(const TavrinOnboardingView& view) {
    // The dot index is zero-based: `welcome` is "0/4", and without sign-in `permissions` is "2/4".
    return std::string(caseName(view.currentStep())) + " " + std::to_string(view.dotsCurrent()) + "/" +
           std::to_string(view.dotsTotal());
}

TEST(TavrinOnboardingView, AHeadlessRunWalksEveryPageWithAndWithoutSignIn) {
    for (const bool signIn : {false, true}) {
        SCOPED_TRACE(signIn ? "with sign-in" : "without sign-in");
        OnboardingWorld world;
        world.signInRequired = signIn;
        // Neither permission is granted at first, so the first continue on the permissions page is
        // refused.
        world.grant(false, false);
        auto view = world.makeView();
        int changes = 0;
        auto observation = view->onChange([&] { ++changes; });
        view->handleAppear();
        const std::string total = signIn ? "5" : "4";

        EXPECT_EQ(onboardingPosition(*view), "welcome 0/" + total);
        EXPECT_FALSE(view->showsBackButton());
        view->welcomeStep().continueTapped();
        EXPECT_EQ(onboardingPosition(*view), "privacy 1/" + total);
        EXPECT_TRUE(view->showsBackButton());
        view->privacyStep().continueTapped();
        if (signIn) {
            // The empty sign-in page: only going back leaves it.
            EXPECT_EQ(onboardingPosition(*view), "signIn 2/5");
            view->goBack();
            EXPECT_EQ(onboardingPosition(*view), "privacy 1/5");
            view->privacyStep().continueTapped();
            EXPECT_EQ(view->currentStep(), OnboardingStep::signIn);
            // Signed in elsewhere; the shell would re-present onboarding, the user continues from the sign-in step.
            view->advance();
        }
        EXPECT_EQ(onboardingPosition(*view), "permissions " + std::string(signIn ? "3/5" : "2/4"));
        view->permissionsStep().continueTapped(); // refused: nothing granted
        EXPECT_EQ(view->currentStep(), permissions);
        // Row 0 requests the microphone and row 1 requests accessibility, which matches the order
        // of their log lines below.
        view->permissionsStep().rows()[0].action();
        view->permissionsStep().rows()[1].action();
        world.grant(true, true);
        view->permissionsStep().continueTapped();
        EXPECT_EQ(onboardingPosition(*view), "hotkey " + std::string(signIn ? "4/5" : "3/4"));
        ASSERT_NE(view->hotkeyStep(), nullptr);
        view->hotkeyStep()->togglePicker();
        view->hotkeyStep()->pickPreset(rightShift);
        EXPECT_EQ(view->selectedPreset(), rightShift);
        view->hotkeyStep()->continueTapped();

        EXPECT_EQ(world.finishes, 1);
        EXPECT_EQ(world.session.selections, std::vector<GlobalHotkeyShortcutPreset>{rightShift});
        // Exactly one selection had reached the session when `onFinish` ran, so the preset is
        // selected before finishing.
        EXPECT_EQ(world.selectionsAtFinish, 1u); // selected before onFinish
        // This is only a lower bound on change notifications over the whole walk.
        EXPECT_GT(changes, 8);

        // One line is written per move, and moves made with `goBack()` carry "(back)".
        std::vector<std::string> expected = {"onboarding: view appeared step=welcome mic=false ax=false",
                                             "onboarding: welcome → privacy"};
        if (signIn)
            expected.insert(expected.end(), {"onboarding: privacy → signIn", "onboarding: signIn → privacy (back)",
                                             "onboarding: privacy → signIn", "onboarding: signIn → permissions"});
        else
            expected.push_back("onboarding: privacy → permissions");
        expected.insert(expected.end(),
                        {"onboarding: request microphone tapped", "onboarding: request accessibility tapped",
                         "onboarding: permissions → hotkey", "onboarding: hotkey → finish (preset=rightShift)"});
        EXPECT_EQ(world.lines, expected);
    }
}

TEST(TavrinOnboardingView, ARequirementDroppedOnTheSignInStepShowsTheFirstStepWithAnInertBackButton) {
    OnboardingWorld world;
    world.signInRequired = true;
    auto view = world.makeView(signIn);
    EXPECT_EQ(onboardingPosition(*view), "signIn 2/5");
    // After the requirement is dropped, the shown step falls back to `welcome` at 0/4 while the
    // stored step stays `signIn`. The back button is still shown, but going back changes nothing
    // and writes no line.
    world.signInRequired = false;
    EXPECT_EQ(onboardingPosition(*view), "welcome 0/4");
    EXPECT_EQ(view->storedStep(), signIn);
    EXPECT_TRUE(view->showsBackButton());
    view->goBack();
    EXPECT_EQ(view->storedStep(), signIn);
    EXPECT_TRUE(world.lines.empty());
    // Advancing starts from the shown step, so the view moves to privacy and logs a move from
    // `welcome`.
    view->advance();
    EXPECT_EQ(onboardingPosition(*view), "privacy 1/4");
    EXPECT_EQ(world.lines, std::vector<std::string>{"onboarding: welcome → privacy"});
}

TEST(TavrinOnboardingView, BackIsDisabledAndRefusedWhileTheAccountSignsIn) {
    OnboardingWorld world;
    auto view = world.makeView(permissions);
    // While the account is signing in, the back button stays visible but disabled, and `goBack()`
    // is refused without a line. A failed sign-in enables it again.
    world.authState = SupabaseAuthState::signingIn();
    EXPECT_TRUE(view->showsBackButton());
    EXPECT_FALSE(view->isBackEnabled());
    view->goBack();
    EXPECT_EQ(view->currentStep(), permissions);
    EXPECT_TRUE(world.lines.empty());
    world.authState = SupabaseAuthState::failed("x");
    EXPECT_TRUE(view->isBackEnabled());
    view->goBack();
    EXPECT_EQ(view->currentStep(), privacy);
    EXPECT_EQ(world.lines, std::vector<std::string>{"onboarding: permissions → privacy (back)"});
}

TEST(TavrinOnboardingView, TheEndsOfTheListMoveNowhereAndWriteNothing) {
    OnboardingWorld world;
    auto view = world.makeView();
    // Going back from the first step and advancing from the last step leave the step unchanged and
    // write nothing.
    view->goBack();
    EXPECT_EQ(view->currentStep(), welcome);
    auto last = world.makeView(hotkey);
    last->advance();
    EXPECT_EQ(last->currentStep(), hotkey);
    EXPECT_TRUE(world.lines.empty());
}

TEST(TavrinOnboardingView, FinishSelectsThenCallsOnFinishEvenWhenTheSessionRefuses) {
    OnboardingWorld world;
    // The session records the `fn` selection but its published preset stays `rightOption`.
    // `onFinish` still runs once, after that selection.
    world.session.refuseSelections = true;
    auto view = world.makeView(hotkey);
    view->hotkeyStep()->pickPreset(fn);
    view->hotkeyStep()->continueTapped();
    EXPECT_EQ(world.session.selections, std::vector<GlobalHotkeyShortcutPreset>{fn});
    EXPECT_EQ(world.session.published.selectedHotkeyPreset.get(), rightOption);
    EXPECT_EQ(world.finishes, 1);
    EXPECT_EQ(world.selectionsAtFinish, 1u);
}

TEST(TavrinOnboardingView, EachAppearanceCopiesTheSessionShortcutAndWritesItsLine) {
    OnboardingWorld world;
    world.grant(true, false);
    auto view = world.makeView(hotkey);
    // Each `handleAppear()` overwrites the page's local pick with the session's published preset
    // and writes a line with the step and both permission flags.
    view->hotkeyStep()->pickPreset(leftCommand);
    EXPECT_EQ(view->selectedPreset(), leftCommand);
    world.session.published.selectedHotkeyPreset = noHotkey;
    view->handleAppear();
    EXPECT_EQ(view->selectedPreset(), noHotkey);
    // With `noHotkey` selected, the hotkey page's continue is disabled.
    EXPECT_FALSE(view->hotkeyStep()->isContinueEnabled());
    world.grant(true, true);
    world.session.published.selectedHotkeyPreset = rightCommand;
    view->handleAppear();
    EXPECT_EQ(view->selectedPreset(), rightCommand);
    EXPECT_EQ(world.lines, (std::vector<std::string>{"onboarding: view appeared step=hotkey mic=true ax=false",
                                                     "onboarding: view appeared step=hotkey mic=true ax=true"}));
}

TEST(TavrinOnboardingView, TheHotkeyPageStartsClosedEachTimeItIsShownAndKeepsTheChoice) {
    OnboardingWorld world;
    world.grant(true, true);
    auto view = world.makeView(permissions);
    view->advance();
    // Leaving the page before the custom sheet is due cancels it: a second later no local keyboard
    // monitor exists. The page object exists only while the hotkey step is shown.
    view->hotkeyStep()->pickCustom(); // the sheet is due 0.15 s later
    view->goBack();
    EXPECT_EQ(view->hotkeyStep(), nullptr);
    world.time.advance(1s);
    EXPECT_EQ(world.desktop.keyboard().localMonitorCount(), 0u);
    EXPECT_EQ(view->hotkeyStep(), nullptr); // none while on permissions
    view->advance();
    ASSERT_NE(view->hotkeyStep(), nullptr);
    // On return, both the picker and the custom sheet start closed, while the picked preset
    // survives leaving and coming back.
    EXPECT_FALSE(view->hotkeyStep()->showPicker().get());
    EXPECT_FALSE(view->hotkeyStep()->showCustomSheet().get());
    view->hotkeyStep()->pickPreset(rightControl);
    view->goBack();
    view->advance();
    EXPECT_EQ(view->hotkeyStep()->selected(), rightControl);
}

TEST(TavrinOnboardingView, ChangesOfTheSessionAndThePagesReachTheView) {
    OnboardingWorld world;
    auto view = world.makeView(hotkey);
    int changes = 0;
    auto observation = view->onChange([&] { ++changes; });
    // Granting both permissions in one call raises two notifications. The auth-state change, the
    // picker toggle and the popover hover then add one each.
    world.grant(true, true);
    EXPECT_EQ(changes, 2);
    world.authState = SupabaseAuthState::signingIn();
    EXPECT_EQ(changes, 3);
    view->hotkeyStep()->togglePicker();
    EXPECT_EQ(changes, 4);
    view->hotkeyStep()->popover()->setHovering(0, true);
    EXPECT_EQ(changes, 5);
}

} // namespace
} // namespace orvane
