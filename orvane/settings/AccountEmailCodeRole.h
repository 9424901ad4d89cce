/*
 * Declares the narrow interface the e-mail code sheet uses over the account session service, and
 * one implementation that forwards each call unchanged to a shared service. The sheet reads and
 * observes the published values, samples the boolean queries afresh on each call, and awaits the
 * tasks the four actions return. Outcomes of those actions show only in the published e-mail code
 * state, never in a returned value.
 */
#pragma once

#include "concurrency/Published.h"
#include "concurrency/Task.h"
#include "orvane/account/AccountEmailOTPState.h"
#include "orvane/account/SupabaseAuthService.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>

namespace orvane {

// What the e-mail code sheet reads of the account session service and asks of it. The sheet never looks at a result:
// it follows the published e-mail code state and the pending attempt. Main thread.
class AccountEmailCodeRole {
public:
    virtual ~AccountEmailCodeRole() = default;

    virtual const concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() const = 0;
    virtual const concurrency::Published<SupabaseAuthState>& authState() const = 0;
    virtual const concurrency::Published<std::optional<platform::Uuid>>& activeSessionUserID() const = 0;
    // The address of the pending code attempt; none when no attempt is pending.
    virtual std::optional<std::string> pendingAttemptEmail() const = 0;
    // True when the service counts the last failure as a definite rejection of the typed code; the
    // sheet then allows confirming again and offers a new code.
    virtual bool definiteCodeRejection() const = 0;
    virtual bool hasVerifiedEmailIdentity() const = 0;
    // Whether the pending attempt would sign a different user in over the current session; the
    // switch warning and the verification's previous subject both depend on it.
    virtual bool pendingEmailOTPReplacesSession() const = 0;
    virtual bool hasAuthenticatedSession() const = 0;
    virtual bool sessionIsRetired() const = 0;

    virtual concurrency::Task<void> sendAccountEmailOTP(std::string email) = 0;
    virtual concurrency::Task<void> requestAccountEmailSignInCode(std::string email) = 0;
    virtual concurrency::Task<void> verifyAccountEmailOTP(std::string code) = 0;
    virtual void resetAccountEmailOTP() = 0;
};

// The role over the process's account session service.
class SupabaseAccountEmailCodeRole final : public AccountEmailCodeRole {
public:
    // Holds the service by shared ownership, so a send or verification task holding this role
    // keeps the service alive too.
    explicit SupabaseAccountEmailCodeRole(std::shared_ptr<SupabaseAuthService> service)
        : service_(std::move(service)) {}

    const concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() const override {
        return service_->accountEmailOTPState();
    }
    const concurrency::Published<SupabaseAuthState>& authState() const override { return service_->state(); }
    const concurrency::Published<std::optional<platform::Uuid>>& activeSessionUserID() const override {
        return service_->activeSessionUserID();
    }
    std::optional<std::string> pendingAttemptEmail() const override {
        // Copies only the address out of the pending attempt, so callers keep no reference into
        // the service's state.
        const auto& pending = service_->pendingAccountEmailOTP();
        return pending ? std::optional<std::string>(pending->email) : std::nullopt;
    }
    bool definiteCodeRejection() const override { return service_->accountEmailOTPDefiniteCodeRejection(); }
    bool hasVerifiedEmailIdentity() const override { return service_->hasVerifiedEmailIdentity(); }
    bool pendingEmailOTPReplacesSession() const override { return service_->pendingEmailOTPReplacesSession(); }
    bool hasAuthenticatedSession() const override { return service_->hasAuthenticatedSession(); }
    bool sessionIsRetired() const override { return service_->sessionIsRetired(); }

    concurrency::Task<void> sendAccountEmailOTP(std::string email) override {
        return service_->sendAccountEmailOTP(std::move(email));
    }
    concurrency::Task<void> requestAccountEmailSignInCode(std::string email) override {
        return service_->requestAccountEmailSignInCode(std::move(email));
    }
    concurrency::Task<void> verifyAccountEmailOTP(std::string code) override {
        return service_->verifyAccountEmailOTP(std::move(code));
    }
    void resetAccountEmailOTP() override { service_->resetAccountEmailOTP(); }

private:
    std::shared_ptr<SupabaseAuthService> service_;
};

} // namespace orvane
