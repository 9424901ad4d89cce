#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace orvane {

// The pages of the first-run onboarding, by position. The sign-in page belongs to the sequence only in builds that
// require signing in first; it shows nothing and is left only backwards (signing in happens outside the onboarding).
enum class OnboardingStep { welcome = 0, privacy = 1, signIn = 2, permissions = 3, hotkey = 4 };

// Every step, in raw-value order.
const std::array<OnboardingStep, 5>& allOnboardingSteps();
// None for any value outside 0 to 4.
std::optional<OnboardingStep> onboardingStepFromRaw(int raw);
// The case name ("welcome", "privacy", "signIn", "permissions", "hotkey"), as the launch trace spells it.
std::string_view caseName(OnboardingStep step);

// Welcome, privacy, permissions, hotkey.
std::span<const OnboardingStep> stepsWithoutSignIn();
// Welcome, privacy, sign-in, permissions, hotkey.
std::span<const OnboardingStep> stepsWithSignIn();
// The list the sign-in requirement picks.
std::span<const OnboardingStep> onboardingSteps(bool signInRequired);

// The step `offset` places after (positive) or before (negative) `step` in the list the flag picks: welcome when
// `step` is not in that list, none past either end.
std::optional<OnboardingStep> stepAtOffset(OnboardingStep step, int offset, bool signInRequired);

} // namespace orvane
