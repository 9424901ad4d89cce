#pragma once

#include "platform/Uuid.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testsupport {

// A user the fake backend knows.
struct FakeAuthUser {
    platform::Uuid id;
    bool anonymous = true;
    std::optional<std::string> email;
    bool emailConfirmed = false;
};

// A mail the backend sent: the address, the code and what the code is for ("email" to sign in, "email_change" to
// confirm an address change).
struct FakeAuthMail {
    std::string to;
    std::string code;
    std::string type;
};

// What the next requests to one path get instead of (or before) the backend's own answer.
struct FakeAuthScript {
    int times = 1;
    // Answered instead of the backend's answer (a status, a fault such as neverAnswer); none: the backend answers.
    std::optional<TestResponse> replacement;
    // Waited before the backend's own answer when there is no replacement.
    std::chrono::milliseconds delay{0};
};

// The hosted backend's authentication API on loopback TLS, as far as the client uses it: anonymous sign-up
// ("/auth/v1/signup"), the refresh-token grant ("/auth/v1/token?grant_type=refresh_token", rotating: a refresh token
// works once), the current user ("GET /auth/v1/user"), the address change ("PUT /auth/v1/user", a code mailed to the
// new address and, for a confirmed address under the secure change, one to the old address as well), the mailed
// one-time sign-in code ("/auth/v1/otp", creating the user when allowed), the code check ("/auth/v1/verify", types
// "email" and "email_change"; the first of two change confirmations answers code "200" with the backend's
// "Confirmation link accepted..." message) and local logout ("/auth/v1/logout?scope=local"). Addresses compare
// without regard to ASCII case; a newer code to an address replaces the older one. Every request must carry the
// project key as "apikey". Access tokens are unsigned JSON Web Tokens whose claims (subject, role,
// expiry on the backend's clock, issuer, anonymity) are what the client checks. Scriptable per path: fail or stall
// the next N requests, delay answers, expire and revoke tokens.
class FakeAuthBackend {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // `keptRequests`: only the latest this many requests are kept for observation (none: all), for a backend that
    // serves a long run.
    explicit FakeAuthBackend(const TestCertificateAuthority& authority, std::string anonKey = "test-anon-key",
                             std::optional<std::size_t> keptRequests = std::nullopt);
    ~FakeAuthBackend();
    FakeAuthBackend(const FakeAuthBackend&) = delete;
    FakeAuthBackend& operator=(const FakeAuthBackend&) = delete;

    // "https://127.0.0.1:<port>" (the auth API lives under "/auth/v1").
    std::string baseURL() const;
    const std::string& anonKey() const { return anonKey_; }

    // ---- Behaviour.
    // The "iss" of issued tokens; by default the base URL followed by "/auth/v1".
    void setIssuer(std::string issuer);
    // The backend's clock (expiry of issued tokens, checks of presented ones); the system clock by default.
    void setClock(WallClock clock);
    // Lifetime of access tokens issued from now on; zero or less issues tokens that are already expired.
    void setAccessTokenLifetime(std::chrono::seconds lifetime);
    // Scripts the next requests to `path` ("/auth/v1/token", ...); scripts of one path are used in order.
    void script(std::string path, FakeAuthScript script);
    // Drops every script not used up yet: the backend answers for itself again.
    void clearScripts();
    // Every refresh token issued so far is refused from now on (as after a sign-out elsewhere).
    void revokeRefreshTokens();
    void deleteUser(const platform::Uuid& id);
    // Lifetime of mailed codes (one hour by default), on the backend's clock.
    void setEmailCodeLifetime(std::chrono::seconds lifetime);
    // Whether changing a confirmed address needs a code from the old address too (on by default, as the backend).
    void setSecureEmailChange(bool secure);

    // ---- Seeding: a user and a session for it, as the session document the backend answers with.
    FakeAuthUser addUser(bool anonymous, std::optional<std::string> email = std::nullopt);
    std::string issueSessionJson(const FakeAuthUser& user);

    // ---- What happened.
    std::vector<RecordedRequest> requests(std::string_view path = {}) const;
    std::size_t requestCount(std::string_view path) const;
    std::size_t userCount() const;
    std::optional<FakeAuthUser> user(const platform::Uuid& id) const;
    std::optional<FakeAuthUser> userWithEmail(std::string_view email) const;
    // Every mail sent so far, oldest first; the code of the last one sent to `address` of `type`, if any.
    std::vector<FakeAuthMail> mails() const;
    std::optional<std::string> lastCodeMailedTo(std::string_view address, std::string_view type = "email") const;
    // Requests answered 401 for a missing or wrong "apikey".
    std::size_t keyViolations() const;

private:
    struct MailedCode {
        std::string code;
        std::int64_t sentAt = 0;
    };
    struct EmailChange {
        std::string newEmail;
        std::optional<MailedCode> newCode;     // none once confirmed
        std::optional<MailedCode> currentCode; // none once confirmed, or when the old address need not confirm
    };
    struct IssuedRefresh {
        platform::Uuid userID;
        bool used = false;
        bool revoked = false;
    };

    TestResponse handle(const RecordedRequest& request);
    TestResponse handleSignUp(const RecordedRequest& request);
    TestResponse handleToken(const RecordedRequest& request);
    TestResponse handleUser(const RecordedRequest& request);
    TestResponse handleUserUpdate(const RecordedRequest& request);
    TestResponse handleOtp(const RecordedRequest& request);
    TestResponse handleVerify(const RecordedRequest& request);
    TestResponse handleLogout(const RecordedRequest& request);
    FakeAuthUser* userWithEmailLocked(std::string_view email);
    MailedCode mailLocked(const std::string& to, std::string type);
    bool acceptsCodeLocked(const std::optional<MailedCode>& mailed, std::string_view token) const;
    TestResponse sessionAnswerLocked(const FakeAuthUser& user);
    std::optional<platform::Uuid> bearerUser(const RecordedRequest& request) const;
    std::string sessionJsonLocked(const FakeAuthUser& user);
    std::string userJsonLocked(const FakeAuthUser& user) const;
    std::string accessTokenLocked(const FakeAuthUser& user, std::int64_t expiresAt);
    std::int64_t nowSecondsLocked() const;

    std::string anonKey_;
    std::unique_ptr<LoopbackHttpServer> server_;
    mutable std::mutex mutex_;
    std::string issuer_;
    WallClock clock_;
    std::chrono::seconds accessTokenLifetime_{3600};
    std::map<std::string, std::vector<FakeAuthScript>, std::less<>> scripts_;
    std::map<platform::Uuid, FakeAuthUser> users_;
    std::map<std::string, IssuedRefresh, std::less<>> refreshTokens_;
    std::set<std::string, std::less<>> loggedOutAccessTokens_;
    std::uint64_t issued_ = 0;
    std::size_t keyViolations_ = 0;
    std::chrono::seconds emailCodeLifetime_{3600};
    bool secureEmailChange_ = true;
    std::vector<FakeAuthMail> mails_;
    std::map<std::string, MailedCode, std::less<>> signInCodes_; // by lower-cased address
    std::map<platform::Uuid, EmailChange> emailChanges_;
};

} // namespace orvane::testsupport
