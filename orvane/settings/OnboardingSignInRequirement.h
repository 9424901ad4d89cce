#pragma once

namespace orvane {
namespace platform {
class PreferencesSuite;
class Process;
} // namespace platform
class BakedClientConfig;

inline constexpr const char* kOnboardingSignInRequiredKey = "onboardingSignInRequiredEnabled";
inline constexpr const char* kOnboardingSignInRequiredDefaultKey = "OVOnboardingSignInRequiredEnabled";

// Whether the build's onboarding includes signing in: only in builds whose sign-in experience the build configures;
// then always with an invalid client authentication mode, else the Bool under kOnboardingSignInRequiredKey, else the
// Info value kOnboardingSignInRequiredDefaultKey, else no. Read afresh at every call.
bool onboardingSignInRequired(const BakedClientConfig& baked, const platform::PreferencesSuite& defaults,
                              const platform::Process& process);

} // namespace orvane
