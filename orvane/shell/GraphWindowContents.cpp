/*
 * Routes each window kind to a builder: onboarding content is made from the stored onboarding
 * sources, the feedback composer is left to the least contents member, and each call moves its
 * inputs on.
 */
#include "orvane/shell/GraphWindowContents.h"

#include "orvane/shell/OnboardingWindowContent.h"

namespace orvane {

platform::WindowContent GraphWindowContents::makeSettingsContent(SettingsContentInputs inputs) {
    return makeSettingsWindowContent(settingsSources_, std::move(inputs));
}

platform::WindowContent GraphWindowContents::makeOnboardingContent(OnboardingContentInputs inputs) {
    return makeOnboardingWindowContent(onboardingSources_, std::move(inputs));
}

platform::WindowContent GraphWindowContents::makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) {
    return least_.makeFeedbackComposerContent(std::move(inputs));
}

} // namespace orvane
