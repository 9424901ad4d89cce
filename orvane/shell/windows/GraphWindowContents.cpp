#include "orvane/shell/windows/GraphWindowContents.h"

#include "orvane/shell/windows/FeedbackComposerWindowContent.h"
#include "orvane/shell/windows/OnboardingWindowContent.h"

namespace orvane {

platform::WindowContent GraphWindowContents::makeSettingsContent(SettingsContentInputs inputs) {
    return makeSettingsWindowContent(settingsSources_, std::move(inputs));
}

platform::WindowContent GraphWindowContents::makeOnboardingContent(OnboardingContentInputs inputs) {
    return makeOnboardingWindowContent(onboardingSources_, std::move(inputs));
}

platform::WindowContent GraphWindowContents::makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) {
    // The graph's composer factory makes composer models only; a composer of another kind has no view, and the window
    // shows nothing rather than a view that could not act on it.
    auto content = makeFeedbackComposerWindowContent(pasteboard_, std::move(inputs));
    return content ? std::move(*content) : platform::WindowContent{};
}

} // namespace orvane
