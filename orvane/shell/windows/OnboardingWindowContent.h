#pragma once

#include "orvane/settings/TavrinOnboardingView.h"
#include "orvane/shell/windows/WindowContentFactory.h"
#include "platform/ApplicationWindows.h"

namespace orvane {

// The onboarding window's content, for the content factory: the onboarding view at its first step with the window
// manager's preset and finish, under its view name. `sources` (the session's roles, the shared account service's
// state, the sign-in requirement, the launch trace, the ports of the hotkey page) outlive the content.
platform::WindowContent makeOnboardingWindowContent(const TavrinOnboardingView::Dependencies& sources,
                                                    OnboardingContentInputs inputs);

} // namespace orvane
