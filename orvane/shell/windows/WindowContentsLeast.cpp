/*
 * Builds each window content by moving the window manager's inputs struct into a new shared
 * pointer. That pointer becomes the view model, under the view-name constant matching the window
 * kind.
 */
#include "orvane/shell/windows/WindowContentsLeast.h"

#include <memory>
#include <string>

namespace orvane {

platform::WindowContent WindowContentsLeast::makeSettingsContent(SettingsContentInputs inputs) {
    // Because the view model holds the inputs, their closures live exactly as long as the content
    // does.
    return {.viewName = std::string(kSettingsViewName),
            .viewModel = std::make_shared<SettingsContentInputs>(std::move(inputs))};
}

platform::WindowContent WindowContentsLeast::makeOnboardingContent(OnboardingContentInputs inputs) {
    return {.viewName = std::string(kOnboardingViewName),
            .viewModel = std::make_shared<OnboardingContentInputs>(std::move(inputs))};
}

platform::WindowContent WindowContentsLeast::makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) {
    return {.viewName = std::string(kFeedbackComposerViewName),
            .viewModel = std::make_shared<FeedbackComposerContentInputs>(std::move(inputs))};
}

} // namespace orvane
