#pragma once

#include "concurrency/Published.h"
#include "concurrency/Subscription.h"
#include "orvane/account/AccountEmailOTPState.h"
#include "orvane/account/SupabaseAuthService.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvane {

// What the Account page and the History host read of the account session service and may ask of it: the published
// sign-in and e-mail code states, the session flags (not published: they change together with the published model,
// whose will-change announces them), the build's sign-in offers, the credential generation, and the one reset of the
// e-mail code flow. Signing out is not here: it goes through the window manager, which tears the history down first.
class SettingsAccountRole {
public:
    virtual const concurrency::Published<SupabaseAuthState>& state() const = 0;
    virtual const concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() const = 0;
    // Fires before every change of the published model; the flags below change at those moments too.
    virtual concurrency::Subscription onObjectWillChange(std::function<void()> observer) const = 0;

    virtual bool hasAuthenticatedSession() const = 0;
    virtual bool hasAnonymousSession() const = 0;
    virtual bool sessionIsRetired() const = 0;
    virtual bool hasVerifiedEmailIdentity() const = 0;

    // The build's experience lets the user sign in with an e-mail code.
    virtual bool allowsEmailCodeSignIn() const = 0;
    virtual bool isNotAcceptanceBuild() const = 0;

    // The credential generation: account-scoped work keyed by it restarts when it moves.
    virtual std::uint64_t credentialGeneration() const = 0;
    // The digest that names the signed-in account to support; none without a live, unretired session.
    virtual std::optional<std::string> supportIdentifier() const = 0;

    virtual void resetAccountEmailOTP() = 0;

protected:
    ~SettingsAccountRole() = default;
};

} // namespace orvane
