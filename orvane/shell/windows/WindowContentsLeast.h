#pragma once

#include "orvane/shell/windows/WindowContentFactory.h"

#include <string_view>

namespace orvane {

// The least form of the window contents until the settings, onboarding and feedback areas provide their view models:
// each window shows its named view, and the view model is what the window manager handed over (the inputs struct
// itself, as a shared pointer), so a host can already bind the navigation and the actions. The areas replace it in the
// graph with factories of their own.
class WindowContentsLeast final : public WindowContentFactory {
public:
    static constexpr std::string_view kSettingsViewName = "SettingsView";
    static constexpr std::string_view kOnboardingViewName = "OnboardingView";
    static constexpr std::string_view kFeedbackComposerViewName = "FeedbackComposerView";

    platform::WindowContent makeSettingsContent(SettingsContentInputs inputs) override;
    platform::WindowContent makeOnboardingContent(OnboardingContentInputs inputs) override;
    platform::WindowContent makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) override;
};

} // namespace orvane
