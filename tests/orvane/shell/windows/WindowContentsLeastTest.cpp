/*
 * Checks that the real content factory pairs each window kind with its view name and carries the
 * inputs it was given into the view model as a shared pointer to the inputs type, so a window can
 * cast the model back and reach the very navigation object and callbacks the manager handed over.
 */
#include "orvane/shell/windows/WindowContentsLeast.h"

#include "orvane/settings/TavrinSettingsNavigation.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(WindowContentsLeast, EachWindowShowsItsNamedViewWithWhatTheWindowManagerHandedOver) {
    WindowContentsLeast contents;
    auto navigation = std::make_shared<TavrinSettingsNavigation>(TavrinSettingsDestination::history);
    int signOuts = 0;
    const auto settings = contents.makeSettingsContent({.navigation = navigation, .onSignOut = [&] { ++signOuts; }});
    EXPECT_EQ(settings.viewName, "SettingsView");
    // std::any_cast throws std::bad_any_cast when the model holds any other type, so this line
    // also checks that the model is a shared pointer to the settings inputs and not a copy of
    // another kind.
    auto settingsModel = std::any_cast<std::shared_ptr<SettingsContentInputs>>(settings.viewModel);
    EXPECT_EQ(settingsModel->navigation, navigation);
    settingsModel->onSignOut();
    EXPECT_EQ(signOuts, 1);

    const auto onboarding = contents.makeOnboardingContent({.selectedPreset = GlobalHotkeyShortcutPreset::fn});
    EXPECT_EQ(onboarding.viewName, "OnboardingView");
    EXPECT_EQ(std::any_cast<std::shared_ptr<OnboardingContentInputs>>(onboarding.viewModel)->selectedPreset,
              GlobalHotkeyShortcutPreset::fn);

    const auto composer = contents.makeFeedbackComposerContent(
        {.hotkey = GlobalHotkeyShortcutPreset::rightOption, .activationMode = RecordingActivationMode::holdToTalk});
    EXPECT_EQ(composer.viewName, "FeedbackComposerView");
    EXPECT_EQ(std::any_cast<std::shared_ptr<FeedbackComposerContentInputs>>(composer.viewModel)->activationMode,
              RecordingActivationMode::holdToTalk);
}

} // namespace
} // namespace orvane
