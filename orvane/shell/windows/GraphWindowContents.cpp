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
    // The graph's composer factory makes composer models only; anything else has no view to show.
    auto content = makeFeedbackComposerWindowContent(pasteboard_, inputs);
    return content ? std::move(*content) : least_.makeFeedbackComposerContent(std::move(inputs));
}

} // namespace orvane
