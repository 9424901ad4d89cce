#pragma once

#include "orvane/settings/SettingsAccountRole.h"

namespace orvane {
namespace platform {
class Crypto;
}
class BakedClientConfig;

// The settings window's account role over the one account session service; the build's acceptance test comes from
// the baked configuration, the support digest from `crypto`. The window's content that holds the role may outlive
// the graph that owns the service: the graph releases the role at its stop, and from then on it reads as signed out,
// without a session or an offer, and its actions do nothing. Main thread only.
class SupabaseSettingsAccount final : public SettingsAccountRole {
public:
    SupabaseSettingsAccount(SupabaseAuthService& service, const BakedClientConfig& baked, platform::Crypto& crypto)
        : service_(&service), baked_(&baked), crypto_(&crypto) {}

    // Lets go of the service, the configuration and the crypto for good.
    void release();
    bool isReleased() const { return service_ == nullptr; }

    const concurrency::Published<SupabaseAuthState>& state() const override;
    const concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() const override;
    concurrency::Subscription onObjectWillChange(std::function<void()> observer) const override;
    bool hasAuthenticatedSession() const override;
    bool hasAnonymousSession() const override;
    bool sessionIsRetired() const override;
    bool hasVerifiedEmailIdentity() const override;
    bool allowsEmailCodeSignIn() const override;
    bool isNotAcceptanceBuild() const override;
    std::uint64_t credentialGeneration() const override;
    std::optional<std::string> supportIdentifier() const override;
    void resetAccountEmailOTP() override;

private:
    SupabaseAuthService* service_;
    const BakedClientConfig* baked_;
    platform::Crypto* crypto_;
    // What a released role reads.
    concurrency::Published<SupabaseAuthState> releasedState_{SupabaseAuthState::signedOut()};
    concurrency::Published<AccountEmailOTPState> releasedEmailOTPState_{};
};

} // namespace orvane
