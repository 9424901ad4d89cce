#pragma once

#include "orvane/settings/TavrinOnboardingView.h"
#include "orvane/shell/WindowContentsLeast.h"

namespace orvane {
namespace platform {
class Pasteboard;
}

// The window contents the running application shows: the onboarding view over the session's roles and the account's
// state, the feedback composer's view over the composer the window manager made (the pasteboard takes its receipt);
// the settings in their least form until their view exists.
class GraphWindowContents final : public WindowContentFactory {
public:
    GraphWindowContents(TavrinOnboardingView::Dependencies onboardingSources, platform::Pasteboard& pasteboard)
        : onboardingSources_(std::move(onboardingSources)), pasteboard_(pasteboard) {}

    platform::WindowContent makeSettingsContent(SettingsContentInputs inputs) override;
    platform::WindowContent makeOnboardingContent(OnboardingContentInputs inputs) override;
    platform::WindowContent makeFeedbackComposerContent(FeedbackComposerContentInputs inputs) override;

private:
    TavrinOnboardingView::Dependencies onboardingSources_;
    platform::Pasteboard& pasteboard_;
    WindowContentsLeast least_;
};

} // namespace orvane
