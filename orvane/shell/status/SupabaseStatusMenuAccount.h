#pragma once

#include "orvane/shell/status/StatusMenuDeletionRoles.h"

namespace orvane {

class SupabaseAuthService;

// The account service in the role the status menu's destructive commands see: its credential generation, its bearer
// resolution and its credential fence's capture and check.
class SupabaseStatusMenuAccount final : public StatusMenuAccountRole {
public:
    explicit SupabaseStatusMenuAccount(SupabaseAuthService& account) : account_(account) {}

    std::uint64_t credentialGeneration() const override;
    concurrency::Task<std::optional<std::string>> resolveSession() override;
    std::optional<CapturedCredentialIdentity> captureCredentialIdentity(std::string_view accessToken,
                                                                        std::uint64_t generation) override;
    bool isCredentialIdentityCurrent(const CapturedCredentialIdentity& captured, std::string_view accessToken) override;

private:
    SupabaseAuthService& account_;
};

} // namespace orvane
