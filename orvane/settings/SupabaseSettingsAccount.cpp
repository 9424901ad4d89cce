/*
 * Implements the account role by forwarding each call to the session service, guarded by the
 * service pointer. After release() every read falls back to a signed-out default: the role's own
 * signed-out and empty e-mail code states, an empty subscription, false flags, generation 0 and no
 * identifier. Actions then do nothing, and nothing here sets the pointers again.
 */
#include "orvane/settings/SupabaseSettingsAccount.h"

#include "orvane/account/AccountEmailRules.h"
#include "orvane/foundation/BakedClientConfig.h"

namespace orvane {

void SupabaseSettingsAccount::release() {
    // Every read tests service_. baked_ and crypto_ are cleared with it, so nothing reaches them
    // after the graph stops.
    service_ = nullptr;
    baked_ = nullptr;
    crypto_ = nullptr;
}

const concurrency::Published<SupabaseAuthState>& SupabaseSettingsAccount::state() const {
    return service_ ? service_->state() : releasedState_;
}

const concurrency::Published<AccountEmailOTPState>& SupabaseSettingsAccount::accountEmailOTPState() const {
    return service_ ? service_->accountEmailOTPState() : releasedEmailOTPState_;
}

concurrency::Subscription SupabaseSettingsAccount::onObjectWillChange(std::function<void()> observer) const {
    return service_ ? service_->onObjectWillChange(std::move(observer)) : concurrency::Subscription();
}

bool SupabaseSettingsAccount::hasAuthenticatedSession() const {
    return service_ && service_->hasAuthenticatedSession();
}

bool SupabaseSettingsAccount::hasAnonymousSession() const {
    return service_ && service_->hasAnonymousSession();
}

// A released role has no session to retire: it has none at all.
bool SupabaseSettingsAccount::sessionIsRetired() const {
    return service_ && service_->sessionIsRetired();
}

bool SupabaseSettingsAccount::hasVerifiedEmailIdentity() const {
    return service_ && service_->hasVerifiedEmailIdentity();
}

bool SupabaseSettingsAccount::allowsEmailCodeSignIn() const {
    return service_ && orvane::allowsEmailCodeSignIn(service_->authenticationExperience());
}

bool SupabaseSettingsAccount::isNotAcceptanceBuild() const {
    // This reads the baked configuration, not the service, and reports false once released.
    return baked_ && baked_->isNotAcceptanceBuild();
}

std::uint64_t SupabaseSettingsAccount::credentialGeneration() const {
    return service_ ? service_->authCredentialGeneration().current() : 0;
}

std::optional<std::string> SupabaseSettingsAccount::supportIdentifier() const {
    if (!service_ || !service_->hasAuthenticatedSession() || service_->sessionIsRetired())
        return std::nullopt;
    // crypto_ is non-null whenever service_ is, because the constructor sets both from references
    // and release() clears them together. The user id is dereferenced on the strength of the
    // authenticated, unretired session checked above.
    return supportSubjectDigest(*service_->activeSessionUserID(), *crypto_);
}

void SupabaseSettingsAccount::resetAccountEmailOTP() {
    if (service_)
        service_->resetAccountEmailOTP();
}

} // namespace orvane
