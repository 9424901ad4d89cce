#include "orvane/settings/SupabaseSettingsAccount.h"

#include "orvane/account/AccountEmailRules.h"
#include "orvane/foundation/BakedClientConfig.h"

namespace orvane {

bool SupabaseSettingsAccount::allowsEmailCodeSignIn() const {
    return orvane::allowsEmailCodeSignIn(service_.authenticationExperience());
}

bool SupabaseSettingsAccount::isNotAcceptanceBuild() const {
    return baked_.isNotAcceptanceBuild();
}

std::optional<std::string> SupabaseSettingsAccount::supportIdentifier() const {
    if (!service_.hasAuthenticatedSession() || service_.sessionIsRetired())
        return std::nullopt;
    return supportSubjectDigest(*service_.activeSessionUserID(), crypto_);
}

} // namespace orvane
