#pragma once

#include "orvane/settings/TavrinOnboardingView.h"
#include "orvane/shell/SettingsWindowContent.h"
#include "orvane/shell/WindowContentsLeast.h"

namespace orvane {

// The window contents the running application shows: the onboarding view over the session's roles and the account's
// state, the settings view over the session's settings role and the stored settings; the feedback composer in its
// least form until its view exists.
class GraphWindowContents final : public WindowContentFactory {
public:
    GraphWindowContents(TavrinOnboardingView::Dependencies onboardingSources, SettingsWindowSources settingsSources)
        : onboardingSources_(std::move(onboardingSources)), settingsSources_(std::move(settingsSources)) {}

    platform::WindowContent makeSettingsContent(SettingsContentInputs inputs) override;
    platform::WindowContent makeOnboardingContent(OnboardingContentInputs inputs) override;
    platform::WindowContent makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) override;

private:
    TavrinOnboardingView::Dependencies onboardingSources_;
    SettingsWindowSources settingsSources_;
    WindowContentsLeast least_;
};

} // namespace orvane
