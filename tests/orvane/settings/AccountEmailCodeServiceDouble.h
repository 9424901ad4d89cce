/*
 * Stands in for the account service behind the e-mail code sheet, running on virtual time. Each of
 * the three service calls appends a Call record; the send and verify coroutines then publish a
 * working state, sleep one kStep and publish the outcome, so a test advances time to let them
 * finish. The published values and flags are plain public members that a test sets directly to put
 * the sheet in any state, and resetAccountEmailOTP returns the flow to idle at once.
 */
#pragma once

// The account service as the e-mail code sheet sees it, on virtual time: every send and verification takes one
// second and is recorded; its published state and flags are the test's to set.

#include "concurrency/Sleep.h"
#include "orvane/account/AccountEmailRules.h"
#include "orvane/settings/AccountEmailCodeRole.h"

#include <chrono>
#include <string>
#include <vector>

namespace orvane::testsupport {

class AccountEmailCodeServiceDouble final : public AccountEmailCodeRole {
public:
    static constexpr std::chrono::seconds kStep{1};
    // The failure message verify publishes for any code other than acceptedCode; tests compare the
    // sheet's error text against it.
    static constexpr std::string_view kWrongCodeMessage = "Неверный код. Проверьте письмо и попробуйте ещё раз.";

    struct Call {
        std::string name; // "send", "request", "verify", "reset"
        std::string value;
        friend bool operator==(const Call&, const Call&) = default;
    };

    const concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() const override { return otp; }
    const concurrency::Published<SupabaseAuthState>& authState() const override { return auth; }
    const concurrency::Published<std::optional<platform::Uuid>>& activeSessionUserID() const override { return user; }
    std::optional<std::string> pendingAttemptEmail() const override { return pending; }
    bool definiteCodeRejection() const override { return rejection; }
    bool hasVerifiedEmailIdentity() const override { return verifiedIdentity; }
    // True only while an attempt is pending and the test has set replacesSession, so clearing
    // pending (a verified code or a reset) also turns it off.
    bool pendingEmailOTPReplacesSession() const override { return pending && replacesSession; }
    bool hasAuthenticatedSession() const override { return authenticated; }
    bool sessionIsRetired() const override { return retired; }

    concurrency::Task<void> sendAccountEmailOTP(std::string email) override {
        calls.push_back({"send", email});
        return send(std::move(email));
    }
    concurrency::Task<void> requestAccountEmailSignInCode(std::string email) override {
        calls.push_back({"request", email});
        // With an attempt already pending the request is recorded but nothing is sent and no state
        // changes; the returned task finishes at once. Once resetAccountEmailOTP has cleared
        // pending, a request sends again.
        if (pending) {
            return nothing();
        }
        return send(std::move(email));
    }
    concurrency::Task<void> verifyAccountEmailOTP(std::string code) override {
        calls.push_back({"verify", code});
        return verify(std::move(code));
    }
    // Clears the attempt and the rejection flag and publishes idle synchronously, with no step of
    // time.
    void resetAccountEmailOTP() override {
        calls.push_back({"reset", {}});
        pending.reset();
        rejection = false;
        otp = AccountEmailOTPState::idle();
    }

    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (const Call& call : calls) {
            names.push_back(call.name);
        }
        return names;
    }

    concurrency::Published<AccountEmailOTPState> otp;
    concurrency::Published<SupabaseAuthState> auth{SupabaseAuthState::signedOut()};
    concurrency::Published<std::optional<platform::Uuid>> user;
    std::optional<std::string> pending;
    bool rejection = false;
    bool verifiedIdentity = false;
    bool replacesSession = false;
    bool authenticated = false;
    bool retired = false;
    // The code the verification accepts; any other is a definite rejection.
    std::string acceptedCode = "123456";
    std::vector<Call> calls;

private:
    static concurrency::Task<void> nothing() { co_return; }

    // Publishes sending for the normalized address, and only after one kStep sets pending and
    // publishes codeSent; a task ended during the sleep leaves pending untouched and the state at
    // sending.
    concurrency::Task<void> send(std::string email) {
        const std::string address = normalizeAccountEmail(email);
        otp = AccountEmailOTPState::sending(address);
        co_await concurrency::sleepFor(kStep);
        pending = address;
        otp = AccountEmailOTPState::codeSent(address);
    }

    concurrency::Task<void> verify(std::string code) {
        rejection = false;
        const std::string address = pending.value_or("");
        otp = AccountEmailOTPState::verifying(address);
        co_await concurrency::sleepFor(kStep);
        // The typed code goes through validateAccountEmailOTPCode first, so a formatted entry such
        // as 123-456 matches the accepted 123456. On a mismatch rejection is set and pending
        // stays, so the same attempt can be verified again.
        if (validateAccountEmailOTPCode(code) == acceptedCode) {
            pending.reset();
            otp = AccountEmailOTPState::verified(address);
        } else {
            rejection = true;
            otp = AccountEmailOTPState::failed(address, std::string(kWrongCodeMessage));
        }
    }
};

} // namespace orvane::testsupport
