#pragma once

#include "concurrency/AsyncChannel.h"
#include "concurrency/Clocks.h"
#include "concurrency/Executor.h"
#include "concurrency/Spawn.h"
#include "orvane/account/AuthLocalStorage.h"
#include "orvane/account/HostedBackendAuthClient.h"
#include "orvane/account/StoredSessionStore.h"
#include "platform/Log.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace orvane {
namespace concurrency {
class ServiceScope;
} // namespace concurrency
namespace platform {
class HttpSession;
struct HttpRequest;
} // namespace platform

struct HostedBackendAuthRestClientOptions {
    // The project's address ("https://project.example"); the auth API lives under "/auth/v1".
    std::string baseURL;
    // The project's public key, sent as "apikey" with every request and as the bearer of the anonymous ones.
    std::string anonKey;
    std::chrono::seconds requestTimeout{30};
    // The automatic refresh looks at the session this often and refreshes it once it expires within
    // `refreshMargin`; a session handed out by `currentSession` has at least that much time left too.
    std::chrono::seconds autoRefreshTick{30};
    std::chrono::seconds refreshMargin{90};
    // A refresh whose new session already expires within the margin (the backend's clock runs behind ours) is not
    // followed by another at once: the next one waits this long, twice as long after each such refresh in a row, at
    // most the longest.
    std::chrono::seconds refreshBackoffFirst{10};
    std::chrono::seconds refreshBackoffLongest{600};
};

// The hosted backend's authentication client over the HTTP port: anonymous sign-in, e-mailed one-time codes (request,
// verification, address change), setting a session from its tokens, the refresh-token grant, local sign-out, the
// stored session under its key, an event stream and an automatic refresh loop that the account service starts and
// stops. Confined to one executor (the main one in the application): every call is made from
// it, and the refresh loop runs on it, in the scope of the client's owner.
//
// A refresh token can be used once; concurrent callers share one refresh instead of racing with the same token.
// A refresh the backend refuses for good (4xx) removes the stored session and says SIGNED_OUT; a transient failure
// (no answer, 5xx, 408, 429) keeps the session for the next try. A refresh that ends after the stored session was
// replaced or removed (set-session, sign-out) stores nothing: it never brings back a session that was let go. A
// refresh that brings a session already expiring by our clock holds the next refresh of it for a growing back-off
// (on the clocks given), during which `currentSession` fails with refreshDeferred instead of asking again: every
// refresh says TOKEN_REFRESHED, and its listeners would otherwise ask for the session, and so refresh, without end.
class HostedBackendAuthRestClient final : public HostedBackendAuthClient,
                                          public std::enable_shared_from_this<HostedBackendAuthRestClient> {
public:
    HostedBackendAuthRestClient(HostedBackendAuthRestClientOptions options,
                                std::shared_ptr<platform::HttpSession> session, concurrency::ServiceScope& scope,
                                concurrency::Executor& executor, const concurrency::Clocks& clocks,
                                AuthLocalStorage& storage, std::string sessionStorageKey, platform::Logger logger);
    ~HostedBackendAuthRestClient() override;
    HostedBackendAuthRestClient(const HostedBackendAuthRestClient&) = delete;
    HostedBackendAuthRestClient& operator=(const HostedBackendAuthRestClient&) = delete;

    concurrency::Task<AuthSession> currentSession() override;
    concurrency::Task<std::expected<AuthSession, HostedBackendAuthError>> currentSessionResult() override;
    std::optional<AuthSession> storedSession() override;
    concurrency::Task<AuthSession> signInAnonymously() override;
    concurrency::Task<void> signInWithEmailOTP(std::string email, bool shouldCreateUser) override;
    concurrency::Task<EmailOTPVerification> verifyEmailOTP(std::string email, std::string code,
                                                           EmailOTPVerificationType type) override;
    concurrency::Task<AuthUser> updateUserEmail(std::string email) override;
    concurrency::Task<AuthSession> setSession(std::string accessToken, std::string refreshToken) override;
    concurrency::Task<void> signOutLocally() override;
    concurrency::AsyncChannel<AuthStateChange> authStateChanges() override { return changes_; }
    concurrency::Task<void> startAutoRefresh() override;
    concurrency::Task<void> stopAutoRefresh() override;

    bool isAutoRefreshRunning() const { return autoRefreshTask_.isValid() && !autoRefreshTask_.isDone(); }

private:
    concurrency::Task<AuthSession> refreshSharingFlight(std::string refreshToken);
    static concurrency::Task<AuthSession> refreshOnce(std::shared_ptr<HostedBackendAuthRestClient> self,
                                                      std::string refreshToken);
    static concurrency::Task<void> autoRefreshLoop(std::weak_ptr<HostedBackendAuthRestClient> weak,
                                                   std::chrono::seconds tick);
    concurrency::Task<void> autoRefreshTick();
    concurrency::Task<std::string> send(platform::HttpRequest request);
    concurrency::Task<AuthSession> requestRefreshedSession(std::string refreshToken);
    concurrency::Task<AuthUser> requestUser(std::string accessToken);
    platform::HttpRequest makeRequest(std::string method, std::string_view pathAndQuery, std::string_view bearer) const;
    AuthSession decodeSessionAnswer(std::string_view body) const;
    EmailOTPVerification decodeVerificationAnswer(std::string_view body) const;
    // The stored session; an item that is no session is removed (it can never be used) and counts as none.
    std::optional<AuthSession> readStoredSession();
    // readStoredSession with storageFailed as a value.
    [[nodiscard]] std::expected<std::optional<AuthSession>, HostedBackendAuthError> readStoredSessionResult();
    // `interaction`: userRequested only for a session the user signed in to just now (a code they typed, a session
    // they chose); a refresh or the automatic anonymous session never asks to unlock the keychain.
    void storeSession(const AuthSession& session, platform::KeychainInteraction interaction);
    void removeStoredSession();
    bool expiresSoon(const AuthSession& session) const;
    // The refresh of this session waits out its back-off.
    bool isRefreshHeld(const AuthSession& session) const;
    // After a refresh: a session that still expires soon holds the next refresh; one with time left ends the back-off.
    void noteRefreshed(const AuthSession& refreshed);
    // Whether the stored session is still the one with this refresh token (an unreadable one counts as it).
    bool storesRefreshToken(std::string_view refreshToken);
    void emit(AuthChangeEvent event, std::optional<AuthSession> session);

    HostedBackendAuthRestClientOptions options_;
    std::shared_ptr<platform::HttpSession> session_;
    concurrency::ServiceScope& scope_;
    concurrency::Executor& executor_;
    const concurrency::Clocks& clocks_;
    StoredSessionStore store_;
    platform::Logger logger_;
    concurrency::AsyncChannel<AuthStateChange> changes_;
    concurrency::TaskHandle<void> autoRefreshTask_;
    std::optional<std::string> refreshingToken_;
    std::optional<concurrency::TaskHandle<AuthSession>> refreshFlight_;
    struct RefreshHold {
        std::string refreshToken; // of the session the hold is for
        concurrency::ContinuousInstant until;
    };
    std::optional<RefreshHold> refreshHold_;
    std::chrono::seconds refreshBackoff_{0}; // the last hold's length; zero after a refresh with time left
};

} // namespace orvane
