#pragma once

#include "concurrency/AsyncChannel.h"
#include "concurrency/Task.h"
#include "orvane/account/AuthSession.h"
#include "orvane/account/AuthStateChange.h"
#include "orvane/account/HostedBackendAuthError.h"

#include <expected>
#include <optional>
#include <string>

namespace orvane {

// Which code the backend is asked to check: one mailed for signing in ("email") or one mailed to confirm a new
// address of the signed-in user ("email_change").
enum class EmailOTPVerificationType { email, emailChange };

// The backend's answer to a code it accepted: the user it names, and the session it started, if it started one (an
// accepted first confirmation of a two-step address change starts none).
struct EmailOTPVerification {
    std::optional<AuthUser> user;
    std::optional<AuthSession> session;
};

// What the account session service asks of the hosted backend's authentication client. Only the service calls it,
// and every call goes through one of the service's replaceable operations.
class HostedBackendAuthClient {
public:
    virtual ~HostedBackendAuthClient() = default;

    // The stored session, refreshed first when it has expired; throws HostedBackendAuthError (sessionMissing when
    // nothing is stored) when there is none or the refresh fails.
    virtual concurrency::Task<AuthSession> currentSession() = 0;
    // currentSession with the states of the stored session (nothing stored, storage unreadable, a refresh held back)
    // answered as values: at launch they are the usual case, not faults. A refresh that fails is still thrown.
    virtual concurrency::Task<std::expected<AuthSession, HostedBackendAuthError>> currentSessionResult() = 0;
    // The session in storage, read without network and without refreshing.
    virtual std::optional<AuthSession> storedSession() = 0;
    // A new anonymous user, its session stored; no user data, no captcha.
    virtual concurrency::Task<AuthSession> signInAnonymously() = 0;
    // Asks the backend to mail a one-time sign-in code to `email`; `shouldCreateUser` false refuses an address that
    // has no account yet. No redirect address, no user data, no captcha. Nothing is stored.
    virtual concurrency::Task<void> signInWithEmailOTP(std::string email, bool shouldCreateUser) = 0;
    // Checks a mailed code. A session in the answer is stored and said as SIGNED_IN before it is returned.
    virtual concurrency::Task<EmailOTPVerification> verifyEmailOTP(std::string email, std::string code,
                                                                   EmailOTPVerificationType type) = 0;
    // Asks to change the signed-in user's address to `email` (no redirect address); the backend mails a code to
    // confirm it. Answers the updated user, which also replaces the user of the stored session (USER_UPDATED).
    // Throws sessionMissing when no session is stored.
    virtual concurrency::Task<AuthUser> updateUserEmail(std::string email) = 0;
    // Makes the session of these two tokens the stored one (SIGNED_IN): the user is fetched with the access token, or
    // the session refreshed with the refresh token when the access token has expired.
    virtual concurrency::Task<AuthSession> setSession(std::string accessToken, std::string refreshToken) = 0;
    // Ends this device's session: the stored session is removed whatever the backend answers; the backend's refusal
    // is thrown afterwards for the caller to judge.
    virtual concurrency::Task<void> signOutLocally() = 0;
    // The client's auth events, in the order they happened. One consumer; the stream ends with the client.
    virtual concurrency::AsyncChannel<AuthStateChange> authStateChanges() = 0;
    virtual concurrency::Task<void> startAutoRefresh() = 0;
    virtual concurrency::Task<void> stopAutoRefresh() = 0;
};

} // namespace orvane
