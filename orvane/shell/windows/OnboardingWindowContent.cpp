/*
 * Makes the onboarding window's content: a new onboarding view over the shared sources, always
 * starting at the welcome step with the window manager's preset and finish callback.
 */
#include "orvane/shell/windows/OnboardingWindowContent.h"

#include <memory>
#include <string>

namespace orvane {

platform::WindowContent makeOnboardingWindowContent(const TavrinOnboardingView::Dependencies& sources,
                                                    OnboardingContentInputs inputs) {
    auto view = std::make_shared<TavrinOnboardingView>(sources, OnboardingStep::welcome, inputs.selectedPreset,
                                                       std::move(inputs.onFinish));
    return platform::WindowContent{.viewName = std::string(kOnboardingViewName), .viewModel = std::move(view)};
}

} // namespace orvane
