#pragma once

#include "orvane/settings/TavrinOnboardingView.h"
#include "orvane/shell/windows/SettingsWindowContent.h"
#include "orvane/shell/windows/WindowContentFactory.h"

namespace orvane {
namespace platform {
class Pasteboard;
}

// The window contents the running application shows: the onboarding view over the session's roles and the account's
// state, the settings view over the session's settings role and the stored settings, and the feedback composer's
// view over the composer the window manager made (the pasteboard takes its receipt).
class GraphWindowContents final : public WindowContentFactory {
public:
    GraphWindowContents(TavrinOnboardingView::Dependencies onboardingSources, SettingsWindowSources settingsSources,
                        platform::Pasteboard& pasteboard)
        : onboardingSources_(std::move(onboardingSources)), settingsSources_(std::move(settingsSources)),
          pasteboard_(pasteboard) {}

    platform::WindowContent makeSettingsContent(SettingsContentInputs inputs) override;
    platform::WindowContent makeOnboardingContent(OnboardingContentInputs inputs) override;
    platform::WindowContent makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) override;

private:
    TavrinOnboardingView::Dependencies onboardingSources_;
    SettingsWindowSources settingsSources_;
    platform::Pasteboard& pasteboard_;
};

} // namespace orvane
