/*
 * Holds the two onboarding sequences as static arrays and answers lookups over them. The full
 * array is in raw-value order, which lets a raw value index it directly; the returned spans view
 * these static arrays, so they stay valid for the program's life.
 */
#include "orvane/settings/OnboardingStep.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::array<OnboardingStep, 5> kAllOnboardingSteps = {OnboardingStep::welcome, OnboardingStep::privacy,
                                                               OnboardingStep::signIn, OnboardingStep::permissions,
                                                               OnboardingStep::hotkey};
constexpr std::array<OnboardingStep, 4> kStepsWithoutSignIn = {OnboardingStep::welcome, OnboardingStep::privacy,
                                                               OnboardingStep::permissions, OnboardingStep::hotkey};

} // namespace

const std::array<OnboardingStep, 5>& allOnboardingSteps() {
    return kAllOnboardingSteps;
}

// Example: raw 3 indexes permissions; -1 and 5 give none.
std::optional<OnboardingStep> onboardingStepFromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(kAllOnboardingSteps.size()))
        return std::nullopt;
    return kAllOnboardingSteps[static_cast<std::size_t>(raw)];
}

std::string_view caseName(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcome:
        return "welcome";
    case OnboardingStep::privacy:
        return "privacy";
    case OnboardingStep::signIn:
        return "signIn";
    case OnboardingStep::permissions:
        return "permissions";
    case OnboardingStep::hotkey:
        return "hotkey";
    }
    // Reached only for a value outside the enum's cases, which reads as welcome.
    return "welcome";
}

std::span<const OnboardingStep> stepsWithoutSignIn() {
    return kStepsWithoutSignIn;
}

std::span<const OnboardingStep> stepsWithSignIn() {
    return kAllOnboardingSteps;
}

std::span<const OnboardingStep> onboardingSteps(bool signInRequired) {
    return signInRequired ? stepsWithSignIn() : stepsWithoutSignIn();
}

std::optional<OnboardingStep> stepAtOffset(OnboardingStep step, int offset, bool signInRequired) {
    const auto steps = onboardingSteps(signInRequired);
    const auto found = std::find(steps.begin(), steps.end(), step);
    // A step missing from the chosen list, such as signIn without sign-in, gives welcome whatever
    // the offset.
    if (found == steps.end())
        return steps.front();
    // Computed signed so a move before the first step is caught: permissions with offset -1 gives
    // privacy without sign-in and signIn with it; hotkey with +1 gives none.
    const auto position = static_cast<long>(found - steps.begin()) + offset;
    if (position < 0 || position >= static_cast<long>(steps.size()))
        return std::nullopt;
    return steps[static_cast<std::size_t>(position)];
}

} // namespace orvane
