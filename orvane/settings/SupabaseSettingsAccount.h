#pragma once

#include "orvane/settings/SettingsAccountRole.h"

namespace orvane {
namespace platform {
class Crypto;
}
class BakedClientConfig;

// The settings window's account role over the one account session service; the build's acceptance test comes from
// the baked configuration, the support digest from `crypto`. Main thread only.
class SupabaseSettingsAccount final : public SettingsAccountRole {
public:
    SupabaseSettingsAccount(SupabaseAuthService& service, const BakedClientConfig& baked, platform::Crypto& crypto)
        : service_(service), baked_(baked), crypto_(crypto) {}

    const concurrency::Published<SupabaseAuthState>& state() const override { return service_.state(); }
    const concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() const override {
        return service_.accountEmailOTPState();
    }
    concurrency::Subscription onObjectWillChange(std::function<void()> observer) const override {
        return service_.onObjectWillChange(std::move(observer));
    }
    bool hasAuthenticatedSession() const override { return service_.hasAuthenticatedSession(); }
    bool hasAnonymousSession() const override { return service_.hasAnonymousSession(); }
    bool sessionIsRetired() const override { return service_.sessionIsRetired(); }
    bool hasVerifiedEmailIdentity() const override { return service_.hasVerifiedEmailIdentity(); }
    bool allowsEmailCodeSignIn() const override;
    bool isNotAcceptanceBuild() const override;
    std::uint64_t credentialGeneration() const override { return service_.authCredentialGeneration().current(); }
    std::optional<std::string> supportIdentifier() const override;
    void resetAccountEmailOTP() override { service_.resetAccountEmailOTP(); }

private:
    SupabaseAuthService& service_;
    const BakedClientConfig& baked_;
    platform::Crypto& crypto_;
};

} // namespace orvane
