/*
 * Builds the onboarding window content from a test world's session, auth state and desktop, plus a
 * chosen preset and a finish callback. It checks that the content holds an onboarding view model
 * at the welcome step carrying that preset. It then checks that finishing the view records the
 * preset once in the session. It also checks that the launch trace line for the finish is written
 * before the caller's own finish callback runs.
 */
#include "orvane/shell/windows/OnboardingWindowContent.h"

#include "tests/orvane/settings/OnboardingFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(OnboardingWindowContent, IsTheOnboardingViewAtWelcomeWithTheWindowManagersPresetAndFinish) {
    onboarding_test::OnboardingWorld world;
    std::vector<std::string> order;
    auto content = makeOnboardingWindowContent(
        {.session = world.session.published,
         .permissionRequests = world.session,
         .hotkeySelection = world.session,
         .authState = world.authState,
         .onboardingSignInRequired = [] { return false; },
         .appendLaunchTrace = [&](std::string_view line) { order.emplace_back(line); },
         .defaults = world.defaults,
         .main = world.time.main(),
         .keyboard = world.desktop.keyboard(),
         .logger = platform::Logger(world.desktop.log(), "com.varnel.dictation", "onboarding")},
        {.selectedPreset = GlobalHotkeyShortcutPreset::fn, .onFinish = [&] { order.emplace_back("finished"); }});

    EXPECT_EQ(content.viewName, "onboarding");
    // The pointer form of any_cast yields null when the stored type differs, so a wrong model
    // fails the ASSERT below rather than throwing.
    const auto* view = std::any_cast<std::shared_ptr<TavrinOnboardingView>>(&content.viewModel);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(*view, nullptr);
    EXPECT_EQ((*view)->currentStep(), OnboardingStep::welcome);
    EXPECT_EQ((*view)->selectedPreset(), GlobalHotkeyShortcutPreset::fn);
    (*view)->finish();
    EXPECT_EQ(world.session.selections, std::vector<GlobalHotkeyShortcutPreset>{GlobalHotkeyShortcutPreset::fn});
    // Both callbacks append to the same vector, so its order shows the trace line is written
    // before onFinish runs.
    EXPECT_EQ(order, (std::vector<std::string>{"onboarding: hotkey → finish (preset=fn)", "finished"}));
}

} // namespace
} // namespace orvane
