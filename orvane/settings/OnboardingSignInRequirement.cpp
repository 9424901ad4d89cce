/*
 * Decides whether onboarding asks for sign-in from the build configuration, a stored preference
 * and a process Info value, checked in that order.
 */
#include "orvane/settings/OnboardingSignInRequirement.h"

#include "orvane/foundation/BakedClientConfig.h"
#include "platform/Preferences.h"
#include "platform/Process.h"

namespace orvane {

bool onboardingSignInRequired(const BakedClientConfig& baked, const platform::PreferencesSuite& defaults,
                              const platform::Process& process) {
    if (baked.authenticationExperience() != AppAuthenticationExperience::buildConfigured)
        return false;
    if (baked.clientAuthMode() == BakedClientConfig::ClientAuthMode::invalid)
        return true;
    // A stored value counts only when it reads as a Bool, false included; anything else falls
    // through to the Info default.
    if (const auto stored = defaults.object(kOnboardingSignInRequiredKey); stored && stored->asBool())
        return *stored->asBool();
    const auto infoDefault = process.infoValue(kOnboardingSignInRequiredDefaultKey);
    // A missing or non-Bool Info value counts as no.
    return infoDefault && infoDefault->asBool().value_or(false);
}

} // namespace orvane
