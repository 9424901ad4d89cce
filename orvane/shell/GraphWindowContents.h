#pragma once

#include "orvane/settings/TavrinOnboardingView.h"
#include "orvane/shell/WindowContentsLeast.h"

namespace orvane {

// The window contents the running application shows: the onboarding view over the session's roles and the account's
// state; the settings and the feedback composer in their least form until their views exist.
class GraphWindowContents final : public WindowContentFactory {
public:
    explicit GraphWindowContents(TavrinOnboardingView::Dependencies onboardingSources)
        : onboardingSources_(std::move(onboardingSources)) {}

    platform::WindowContent makeSettingsContent(SettingsContentInputs inputs) override;
    platform::WindowContent makeOnboardingContent(OnboardingContentInputs inputs) override;
    platform::WindowContent makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) override;

private:
    TavrinOnboardingView::Dependencies onboardingSources_;
    WindowContentsLeast least_;
};

} // namespace orvane
