/*
 * Passes each of the status menu's account questions unchanged to the account service. The
 * credential generation is read from the service's generation counter at the moment of the call.
 * Session resolution, identity capture and the currency check are the service's own calls, with
 * the arguments as given.
 */
#include "orvane/shell/status/SupabaseStatusMenuAccount.h"

#include "orvane/account/SupabaseAuthService.h"

namespace orvane {

std::uint64_t SupabaseStatusMenuAccount::credentialGeneration() const {
    return account_.authCredentialGeneration().current();
}

concurrency::Task<std::optional<std::string>> SupabaseStatusMenuAccount::resolveSession() {
    return account_.resolveSession();
}

std::optional<CapturedCredentialIdentity>
SupabaseStatusMenuAccount::captureCredentialIdentity(std::string_view accessToken, std::uint64_t generation) {
    return account_.captureCredentialIdentity(accessToken, generation);
}

bool SupabaseStatusMenuAccount::isCredentialIdentityCurrent(const CapturedCredentialIdentity& captured,
                                                            std::string_view accessToken) {
    return account_.isCredentialIdentityCurrent(captured, accessToken);
}

} // namespace orvane
