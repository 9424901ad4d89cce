/*
 * Talks to the hosted backend's auth REST endpoints and keeps the resulting session in secure
 * storage. Each operation builds a request with makeRequest and sends it through send, which turns
 * transport failures and error statuses into HostedBackendAuthError. It then decodes the JSON
 * answer, stores any session and announces it on changes_. Refreshes are shared:
 * refreshSharingFlight runs one refreshOnce per refresh token in the owner's scope.
 * refreshingToken_, refreshFlight_, refreshHold_ and refreshBackoff_ carry refresh state between
 * callers, the auto-refresh loop and setSession.
 */
#include "orvane/account/HostedBackendAuthRestClient.h"

#include "concurrency/Cancellation.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "concurrency/ValueOrThrown.h"
#include "orvane/account/AuthSessionCodec.h"
#include "orvane/account/HostedBackendAuthError.h"
#include "orvane/account/LegacyMacOSKeychainStatusError.h"
#include "orvane/foundation/AccessTokenClaims.h"
#include "orvane/foundation/OutsideJson.h"
#include "platform/network/HttpAsync.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane {
namespace {

using RestCode = HostedBackendAuthErrorCode;

// These limits apply to every answer: send caps the body size, and parseOutsideJson uses both the
// size and depth limits.
constexpr std::size_t kAuthAnswerLimitBytes = 1024 * 1024;
constexpr std::size_t kAuthAnswerLimitDepth = 32;
constexpr std::string_view kAuthApiPrefix = "/auth/v1";

// Trailing slashes are stripped so that appending kAuthApiPrefix never yields a double slash; a
// base ending in "//" loses both.
std::string restBaseWithoutSlash(std::string url) {
    while (url.ends_with('/')) {
        url.pop_back();
    }
    return url;
}

constexpr std::size_t kAuthBackendMessageLimitBytes = 512;

// The backend's words, cut to a line of printable text: they end up in error descriptions and log lines.
std::string restPrintableMessage(std::string_view text) {
    std::string printable;
    // Control bytes below 0x20 and DEL become spaces so the message stays on one line. Bytes 0x80
    // and above pass through unchanged.
    for (const char c : text.substr(0, kAuthBackendMessageLimitBytes)) {
        printable.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
    }
    // Applied only when the text was cut. Continuation bytes are dropped from the end, then a lead
    // byte left without them. For example, a two-byte letter whose lead byte is the 512th byte
    // kept is removed whole.
    if (text.size() > kAuthBackendMessageLimitBytes) {
        while (!printable.empty() && (static_cast<unsigned char>(printable.back()) & 0xc0) == 0x80) {
            printable.pop_back(); // no half character at the cut
        }
        if (!printable.empty() && static_cast<unsigned char>(printable.back()) >= 0xc0) {
            printable.pop_back();
        }
    }
    return printable;
}

// What an error answer says: its code ("error_code", or the older "error") and its message ("msg", "message" or
// "error_description"), each when it is a string.
HostedBackendAuthRefusal restRefusal(int status, std::string body) {
    // The body is kept whole even when it is not JSON; only the code and message depend on
    // parsing.
    HostedBackendAuthRefusal refusal{status, std::nullopt, std::nullopt, std::move(body)};
    const auto document = parseOutsideJson(refusal.body, {kAuthAnswerLimitBytes, kAuthAnswerLimitDepth});
    if (!document || !document->is_object()) {
        return refusal;
    }
    // Takes the first listed name whose value is a string. A present non-string value is skipped,
    // so {"error_code":5,"error":"x"} yields "x".
    const auto firstString = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
        for (const char* name : names) {
            const auto found = document->find(name);
            if (found != document->end() && found->is_string()) {
                return found->get<std::string>();
            }
        }
        return std::nullopt;
    };
    refusal.code = firstString({"error_code", "error"});
    // Only the message is made printable; the code is kept as sent.
    if (auto message = firstString({"msg", "message", "error_description"})) {
        refusal.message = restPrintableMessage(*message);
    }
    return refusal;
}

// The "exp" claim of an access token, read without checking anything else: the backend judges the token itself.
std::optional<std::int64_t> restAccessTokenExpiry(std::string_view token) {
    // A token without readable claims or without an expiry gives no value, which setSession
    // reports as invalidToken.
    const std::optional<AccessTokenClaims> claims = AccessTokenClaims::read(token);
    if (!claims || !claims->expiry) {
        return std::nullopt;
    }
    return sessionExpirySeconds(*claims->expiry);
}

// The expiry instant of a lifetime an older backend gives instead of the instant, when both lie within the range a
// session may carry; none for a lifetime no clock arithmetic can hold.
std::optional<std::int64_t> restExpiryAfter(const nlohmann::json& lifetime, std::int64_t nowSeconds) {
    // Non-integer lifetimes, and clocks outside 0..kLatestSessionExpirySeconds, give no expiry.
    // With now = 1000 and a latest of L, lifetimes from -1000 to L - 1000 pass, so the sum stays
    // within 0..L.
    if (!lifetime.is_number_integer() || nowSeconds < 0 || nowSeconds > kLatestSessionExpirySeconds) {
        return std::nullopt;
    }
    // Compared as the double it also is: a count beyond the range of 64 bits must not wrap before the check. Every
    // value that passes is exact in a double.
    const double seconds = lifetime.get<double>();
    if (!(seconds >= -static_cast<double>(nowSeconds) &&
          seconds <= static_cast<double>(kLatestSessionExpirySeconds - nowSeconds))) {
        return std::nullopt;
    }
    return nowSeconds + static_cast<std::int64_t>(seconds);
}

std::string_view restVerificationTypeName(EmailOTPVerificationType type) {
    // Any type other than email maps to "email_change".
    return type == EmailOTPVerificationType::email ? "email" : "email_change";
}

// A refusal that trying again cannot change.
bool isDefinitiveRefusal(int status) {
    // 4xx statuses count as final except 408 (timeout) and 429 (too many requests). So 400 or 401
    // is final, while 429 or 503 is not.
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

std::int64_t restWallSeconds(const concurrency::Clocks& clocks) {
    // Wall-clock seconds since the epoch, used for comparison with the backend's expiry instants.
    // Refresh holds use continuousNow instead.
    return std::chrono::duration_cast<std::chrono::seconds>(clocks.wallNow().time_since_epoch()).count();
}

} // namespace

HostedBackendAuthRestClient::HostedBackendAuthRestClient(HostedBackendAuthRestClientOptions options,
                                                         std::shared_ptr<platform::HttpSession> session,
                                                         concurrency::ServiceScope& scope,
                                                         concurrency::Executor& executor,
                                                         const concurrency::Clocks& clocks, AuthLocalStorage& storage,
                                                         std::string sessionStorageKey, platform::Logger logger)
    : options_(std::move(options)), session_(std::move(session)), scope_(scope), executor_(executor), clocks_(clocks),
      store_(storage, std::move(sessionStorageKey)), logger_(std::move(logger)) {
    // The base URL is normalized once here so makeRequest can concatenate base, prefix and path
    // directly.
    options_.baseURL = restBaseWithoutSlash(std::move(options_.baseURL));
}

HostedBackendAuthRestClient::~HostedBackendAuthRestClient() {
    // Cancelling ends the auto-refresh loop, and finishing the channel ends the stream for its
    // consumer.
    autoRefreshTask_.cancel();
    changes_.finish();
}

// ---- Storage.

std::optional<AuthSession> HostedBackendAuthRestClient::readStoredSession() {
    // Throwing form of readStoredSessionResult, for callers that treat an unreadable store as a
    // failure.
    auto stored = readStoredSessionResult();
    if (!stored) {
        throw std::move(stored.error());
    }
    return std::move(*stored);
}

std::expected<std::optional<AuthSession>, HostedBackendAuthError>
HostedBackendAuthRestClient::readStoredSessionResult() {
    auto stored = store_.read();
    if (stored) {
        return std::move(*stored);
    }
    // An undecodable item is logged, removed and answered as nothing stored, so the next read
    // starts from an empty store instead of failing again. Only a keychain status refusal becomes
    // storageFailed.
    if (const auto* undecodable = std::get_if<AuthSessionDecodingError>(&stored.error())) {
        logger_.error("auth_stored_session_undecodable", {{"error", undecodable->message()}});
        removeStoredSession();
        return std::nullopt;
    }
    const auto& refused = std::get<LegacyMacOSKeychainStatusError>(stored.error());
    return std::unexpected(
        HostedBackendAuthError(RestCode::storageFailed, "the stored session could not be read: " + refused.message()));
}

std::optional<AuthSession> HostedBackendAuthRestClient::storedSession() {
    // An unreadable store is logged and answered as no session rather than passed on.
    auto stored = readStoredSessionResult();
    if (!stored) {
        logger_.error("auth_stored_session_unreadable", {{"error", stored.error().message()}});
        return std::nullopt;
    }
    return std::move(*stored);
}

void HostedBackendAuthRestClient::storeSession(const AuthSession& session, platform::KeychainInteraction interaction) {
    try {
        // Only keychain status errors are translated. Verified codes and setSession write with
        // userRequested; anonymous sign-in, refreshes and user updates write with background.
        store_.write(session, interaction);
    } catch (const LegacyMacOSKeychainStatusError& error) {
        throw HostedBackendAuthError(RestCode::storageFailed, "the session could not be stored: " + error.message());
    }
}

void HostedBackendAuthRestClient::removeStoredSession() {
    // A failed removal is only logged, so signOutLocally and a rejected refresh still go on to
    // announce the sign-out.
    try {
        store_.remove();
    } catch (const LegacyMacOSKeychainStatusError& error) {
        logger_.error("auth_stored_session_remove_failed", {{"error", error.message()}});
    }
}

// Compares the stored refresh token with the one a refresh started from. Nothing stored counts as
// replaced and answers false.
bool HostedBackendAuthRestClient::storesRefreshToken(std::string_view refreshToken) {
    const auto stored = readStoredSessionResult();
    if (!stored) {
        return true; // unreadable: nothing tells that it was replaced, so it is treated as the refreshed one
    }
    return *stored && (*stored)->refreshToken == refreshToken;
}

bool HostedBackendAuthRestClient::expiresSoon(const AuthSession& session) const {
    // True when the session expires within refreshMargin of now, already-expired sessions
    // included. With expiresAt 1000, now 950 and a margin of 60, 50 <= 60, so it expires soon.
    return session.expiresAt - restWallSeconds(clocks_) <= options_.refreshMargin.count();
}

bool HostedBackendAuthRestClient::isRefreshHeld(const AuthSession& session) const {
    // A hold applies only to the exact refresh token it was set for, and only until its
    // continuous-clock deadline; any new token lifts it.
    return refreshHold_ && refreshHold_->refreshToken == session.refreshToken &&
           clocks_.continuousNow() < refreshHold_->until;
}

void HostedBackendAuthRestClient::noteRefreshed(const AuthSession& refreshed) {
    // A refreshed session not near expiry clears the hold and the backoff. One that arrives
    // already near expiry sets a hold that starts at refreshBackoffFirst and doubles on each
    // repeat up to refreshBackoffLongest. With 5 s and 60 s, the holds run 5, 10, 20, 40, 60, 60
    // s.
    if (!expiresSoon(refreshed)) {
        refreshHold_.reset();
        refreshBackoff_ = std::chrono::seconds(0);
        return;
    }
    refreshBackoff_ = refreshBackoff_.count() == 0 ? options_.refreshBackoffFirst
                                                   : std::min(refreshBackoff_ * 2, options_.refreshBackoffLongest);
    refreshHold_ = RefreshHold{refreshed.refreshToken, clocks_.continuousNow() + refreshBackoff_};
    logger_.notice(
        "auth_refresh_expired_on_arrival",
        {{"expires_in_s", refreshed.expiresAt - restWallSeconds(clocks_), platform::Privacy::publicValue},
         {"next_refresh_after_s", static_cast<std::int64_t>(refreshBackoff_.count()), platform::Privacy::publicValue}});
}

// The result of trySend is discarded: the emitting operation carries on whether or not the channel
// took the event.
void HostedBackendAuthRestClient::emit(AuthChangeEvent event, std::optional<AuthSession> session) {
    (void)changes_.trySend(AuthStateChange{event, std::move(session)});
}

// ---- Wire.

platform::HttpRequest HostedBackendAuthRestClient::makeRequest(std::string method, std::string_view pathAndQuery,
                                                               std::string_view bearer) const {
    platform::HttpRequest request;
    request.method = std::move(method);
    // The bearer is the anon key for unauthenticated calls, and the user's access token for /user
    // and /logout.
    request.url = options_.baseURL + std::string(kAuthApiPrefix) + std::string(pathAndQuery);
    request.headers.set("apikey", options_.anonKey);
    request.headers.set("Authorization", "Bearer " + std::string(bearer));
    request.headers.set("Accept", "application/json");
    request.timeout = options_.requestTimeout;
    request.redirectPolicy = platform::HttpRedirectPolicy::refuse; // tokens never follow a redirection
    return request;
}

concurrency::Task<std::string> HostedBackendAuthRestClient::send(platform::HttpRequest request) {
    // The shared_ptr is copied into the coroutine frame so the HTTP session stays alive across the
    // suspension.
    const std::shared_ptr<platform::HttpSession> session = session_;
    platform::HttpFetchOptions fetchOptions;
    fetchOptions.maximumBodyBytes = kAuthAnswerLimitBytes;
    platform::HttpDataResponse answer;
    try {
        answer = co_await platform::fetch(*session, std::move(request), std::move(fetchOptions));
    } catch (const platform::HttpError& error) {
        // A cancellation is rethrown as the HttpError itself, so callers see a cancel rather than
        // a transport failure.
        if (error.isCancelled()) {
            throw;
        }
        throw HostedBackendAuthError(RestCode::transportFailed, "no answer from the auth backend: " + error.message());
    }
    // Any non-success status becomes requestRefused carrying the parsed refusal. The description
    // reads, for example, "the auth backend refused the request (HTTP 422, some_code): its
    // message".
    if (!answer.response.isSuccess()) {
        HostedBackendAuthRefusal refusal = restRefusal(answer.response.statusCode, std::move(answer.body));
        std::string description = "the auth backend refused the request (HTTP " + std::to_string(refusal.httpStatus) +
                                  (refusal.code ? ", " + *refusal.code : std::string()) + ")" +
                                  (refusal.message ? ": " + *refusal.message : std::string());
        throw HostedBackendAuthError(RestCode::requestRefused, std::move(description), std::move(refusal));
    }
    co_return std::move(answer.body);
}

AuthSession HostedBackendAuthRestClient::decodeSessionAnswer(std::string_view body) const {
    auto document = parseOutsideJson(body, {kAuthAnswerLimitBytes, kAuthAnswerLimitDepth});
    if (!document || !document->is_object()) {
        throw HostedBackendAuthError(RestCode::invalidResponse, "the auth backend's answer is not a session");
    }
    // Older backends give only the lifetime; the stored session always carries the instant.
    if (!document->contains("expires_at")) {
        // expires_at is added only when the answer lacks it and expires_in is a usable integer;
        // otherwise decodeAuthSession judges the answer as given. For example, expires_in 3600 at
        // now 1000 becomes expires_at 4600.
        const auto lifetime = document->find("expires_in");
        if (lifetime != document->end()) {
            if (const auto expiresAt = restExpiryAfter(*lifetime, restWallSeconds(clocks_))) {
                (*document)["expires_at"] = *expiresAt;
            }
        }
    }
    // The document is re-serialized so the text-based session decoder sees the patched expiry.
    auto session = decodeAuthSession(document->dump());
    if (!session) {
        throw HostedBackendAuthError(RestCode::invalidResponse,
                                     "the auth backend's session is unusable: " + session.error().message());
    }
    return std::move(*session);
}

EmailOTPVerification HostedBackendAuthRestClient::decodeVerificationAnswer(std::string_view body) const {
    const auto document = parseOutsideJson(body, {kAuthAnswerLimitBytes, kAuthAnswerLimitDepth});
    if (!document || !document->is_object()) {
        throw HostedBackendAuthError(RestCode::invalidResponse, "the auth backend's verification answer is unreadable");
    }
    // An access token means a session came back; its user is copied out so both fields are set.
    if (document->contains("access_token")) {
        AuthSession session = decodeSessionAnswer(body);
        AuthUser user = session.user;
        return {std::move(user), std::move(session)};
    }
    if (!document->contains("id")) {
        return {}; // accepted without a user, as the first half of a two-step address change is
    }
    // The same body is parsed again, this time as a user.
    auto user = decodeAuthUser(body);
    if (!user) {
        throw HostedBackendAuthError(RestCode::invalidResponse,
                                     "the auth backend's user is unusable: " + user.error().message());
    }
    return {std::move(*user), std::nullopt};
}

concurrency::Task<AuthSession> HostedBackendAuthRestClient::requestRefreshedSession(std::string refreshToken) {
    // The anon key authenticates this call; the refresh token in the body is the credential.
    platform::HttpRequest request = makeRequest("POST", "/token?grant_type=refresh_token", options_.anonKey);
    request.headers.set("Content-Type", "application/json;charset=UTF-8");
    request.body = nlohmann::json{{"refresh_token", refreshToken}}.dump();
    co_return decodeSessionAnswer(co_await send(std::move(request)));
}

concurrency::Task<AuthUser> HostedBackendAuthRestClient::requestUser(std::string accessToken) {
    const std::string body = co_await send(makeRequest("GET", "/user", accessToken));
    auto user = decodeAuthUser(body);
    if (!user) {
        throw HostedBackendAuthError(RestCode::invalidResponse,
                                     "the auth backend's user is unusable: " + user.error().message());
    }
    co_return std::move(*user);
}

// ---- Operations.

concurrency::Task<AuthSession> HostedBackendAuthRestClient::currentSession() {
    // Turns the expected's error back into a thrown HostedBackendAuthError.
    return concurrency::valueOrThrown(currentSessionResult());
}

concurrency::Task<std::expected<AuthSession, HostedBackendAuthError>>
HostedBackendAuthRestClient::currentSessionResult() {
    // The checks run in order: unreadable store, nothing stored, still fresh, refresh held back,
    // and only then a network refresh.
    auto read = readStoredSessionResult();
    if (!read) {
        co_return std::unexpected(std::move(read.error()));
    }
    std::optional<AuthSession>& stored = *read;
    if (!stored) {
        co_return std::unexpected(HostedBackendAuthError::sessionMissing());
    }
    if (!expiresSoon(*stored)) {
        co_return std::move(*stored);
    }
    if (isRefreshHeld(*stored)) {
        co_return std::unexpected(HostedBackendAuthError(
            RestCode::refreshDeferred, "the last refresh gave a session that had already expired; the next waits"));
    }
    // Joins a refresh already under way for this token instead of starting a second one.
    co_return co_await refreshSharingFlight(stored->refreshToken);
}

concurrency::Task<AuthSession> HostedBackendAuthRestClient::signInAnonymously() {
    platform::HttpRequest request = makeRequest("POST", "/signup", options_.anonKey);
    request.headers.set("Content-Type", "application/json;charset=UTF-8");
    // The empty data and security objects send no user metadata and no captcha token.
    request.body = std::string(R"({"data":{},"gotrue_meta_security":{}})");
    const std::string body = co_await send(std::move(request));
    AuthSession session = decodeSessionAnswer(body);
    // The session is stored before the event is emitted, so a listener that reads storage on
    // SIGNED_IN finds it.
    storeSession(session, platform::KeychainInteraction::background);
    emit(AuthChangeEvent::signedIn, session);
    co_return session;
}

concurrency::Task<void> HostedBackendAuthRestClient::signInWithEmailOTP(std::string email, bool shouldCreateUser) {
    platform::HttpRequest request = makeRequest("POST", "/otp", options_.anonKey);
    request.headers.set("Content-Type", "application/json;charset=UTF-8");
    // create_user false makes the backend refuse an address without an account.
    request.body = nlohmann::json{{"email", std::move(email)},
                                  {"create_user", shouldCreateUser},
                                  {"data", nlohmann::json::object()},
                                  {"gotrue_meta_security", nlohmann::json::object()}}
                       .dump();
    (void)co_await send(std::move(request)); // the answer carries nothing the caller needs
}

concurrency::Task<EmailOTPVerification> HostedBackendAuthRestClient::verifyEmailOTP(std::string email, std::string code,
                                                                                    EmailOTPVerificationType type) {
    platform::HttpRequest request = makeRequest("POST", "/verify", options_.anonKey);
    request.headers.set("Content-Type", "application/json;charset=UTF-8");
    request.body = nlohmann::json{{"email", std::move(email)},
                                  {"token", std::move(code)},
                                  {"type", restVerificationTypeName(type)},
                                  {"gotrue_meta_security", nlohmann::json::object()}}
                       .dump();
    // A verification without a session, such as the first step of an address change, returns
    // without touching storage.
    EmailOTPVerification verification = decodeVerificationAnswer(co_await send(std::move(request)));
    if (verification.session) {
        storeSession(*verification.session, platform::KeychainInteraction::userRequested);
        emit(AuthChangeEvent::signedIn, verification.session);
    }
    co_return verification;
}

concurrency::Task<AuthUser> HostedBackendAuthRestClient::updateUserEmail(std::string email) {
    // currentSession may refresh first, so the PUT carries a live access token. It throws
    // sessionMissing when nothing is stored.
    const AuthSession current = co_await currentSession();
    platform::HttpRequest request = makeRequest("PUT", "/user", current.accessToken);
    request.headers.set("Content-Type", "application/json;charset=UTF-8");
    request.body = nlohmann::json{{"email", std::move(email)}}.dump();
    const std::string body = co_await send(std::move(request));
    auto user = decodeAuthUser(body);
    if (!user) {
        throw HostedBackendAuthError(RestCode::invalidResponse,
                                     "the auth backend's user is unusable: " + user.error().message());
    }
    // The stored session may have been refreshed (or replaced) while the request was out: the new user goes into
    // whatever session of that user is stored now, never back into the tokens read before.
    std::optional<AuthSession> stored = readStoredSession();
    // Only a stored session of the same user id is updated. If another user is stored by now,
    // storage and events are left alone, but the updated user is still returned.
    if (stored && stored->user.id == user->id) {
        stored->user = *user;
        storeSession(*stored, platform::KeychainInteraction::background);
        emit(AuthChangeEvent::userUpdated, std::move(stored));
    }
    co_return std::move(*user);
}

concurrency::Task<AuthSession> HostedBackendAuthRestClient::setSession(std::string accessToken,
                                                                       std::string refreshToken) {
    // Empty tokens are answered as sessionMissing, not invalidToken.
    if (accessToken.empty() || refreshToken.empty()) {
        throw HostedBackendAuthError::sessionMissing();
    }
    const std::optional<std::int64_t> expiresAt = restAccessTokenExpiry(accessToken);
    if (!expiresAt) {
        throw HostedBackendAuthError(RestCode::invalidToken, "the access token carries no readable expiry");
    }
    AuthSession session;
    // An access token already expired by the wall clock is exchanged through the refresh token.
    // Otherwise the user is fetched with the token, and the session is built from the two tokens
    // and the token's exp claim.
    if (*expiresAt <= restWallSeconds(clocks_)) {
        session = co_await requestRefreshedSession(std::move(refreshToken));
    } else {
        session.user = co_await requestUser(accessToken);
        session.accessToken = std::move(accessToken);
        session.refreshToken = std::move(refreshToken);
        session.expiresAt = *expiresAt;
    }
    storeSession(session, platform::KeychainInteraction::userRequested);
    // Whatever refresh of the session stored before is still out belongs to a session that is gone.
    refreshingToken_.reset();
    refreshFlight_.reset();
    emit(AuthChangeEvent::signedIn, session);
    co_return session;
}

concurrency::Task<void> HostedBackendAuthRestClient::signOutLocally() {
    std::optional<AuthSession> stored;
    try {
        stored = readStoredSession();
    } catch (const HostedBackendAuthError&) {
        // Unreadable: nothing to tell the backend about; the item is removed below all the same.
    }
    // Removal and the signedOut event come before any network call, so the device is signed out
    // even if the logout request fails or is cancelled.
    removeStoredSession();
    emit(AuthChangeEvent::signedOut, std::nullopt);
    if (!stored) {
        co_return;
    }
    try {
        (void)co_await send(makeRequest("POST", "/logout?scope=local", stored->accessToken));
    } catch (const HostedBackendAuthError& error) {
        // A session the backend no longer knows is signed out already.
        const int status = error.httpStatus();
        // 401, 403 and 404 mean the backend no longer knows the session. Any other refusal or a
        // transport error is rethrown after the local sign-out has already happened.
        if (error.code() == RestCode::requestRefused && (status == 401 || status == 403 || status == 404)) {
            co_return;
        }
        throw;
    }
}

concurrency::Task<AuthSession> HostedBackendAuthRestClient::refreshSharingFlight(std::string refreshToken) {
    // A new flight starts when none is running, or when the running one is for another token.
    // setSession and refreshOnce reset both fields.
    if (!refreshFlight_ || refreshingToken_ != refreshToken) {
        refreshingToken_ = refreshToken;
        // One refresh for every caller with this token, in the scope of the client's owner: a caller that is cancelled
        // leaves it to the others, and the owner's stop ends it (its request with it) and waits for it.
        refreshFlight_ = scope_.spawn(executor_, refreshOnce(shared_from_this(), std::move(refreshToken)));
    }
    // The handle is copied before awaiting because refreshOnce resets refreshFlight_ when it
    // finishes.
    const concurrency::TaskHandle<AuthSession> flight = *refreshFlight_;
    co_return co_await flight;
}

concurrency::Task<AuthSession>
HostedBackendAuthRestClient::refreshOnce(std::shared_ptr<HostedBackendAuthRestClient> self, std::string refreshToken) {
    std::exception_ptr failure;
    std::optional<AuthSession> refreshed;
    try {
        refreshed = co_await self->requestRefreshedSession(refreshToken);
        // Signed out or replaced while the refresh was out: the refreshed session belongs to nobody any more.
        if (!self->storesRefreshToken(refreshToken)) {
            throw HostedBackendAuthError(RestCode::sessionReplaced,
                                         "the stored session changed while it was being refreshed");
        }
        // The session is stored before noteRefreshed, so any hold is keyed to the token just
        // saved.
        self->storeSession(*refreshed, platform::KeychainInteraction::background);
        self->noteRefreshed(*refreshed);
    } catch (...) {
        failure = std::current_exception();
    }
    // The flight is cleared only if it is still this token's, since setSession or a newer flight
    // may have replaced it.
    if (self->refreshingToken_ == refreshToken) {
        self->refreshingToken_.reset();
        self->refreshFlight_.reset();
    }
    if (!failure) {
        self->emit(AuthChangeEvent::tokenRefreshed, *refreshed);
        co_return std::move(*refreshed);
    }
    try {
        std::rethrow_exception(failure);
    } catch (const HostedBackendAuthError& error) {
        // A definitive 4xx ends the refresh token: the stored session is removed, signedOut is
        // emitted, and callers get refreshRejected with the same message and refusal. Other
        // failures, such as 5xx, 408, 429, transport errors or sessionReplaced, are logged and
        // rethrown unchanged.
        if (error.code() == RestCode::requestRefused && isDefinitiveRefusal(error.httpStatus())) {
            self->logger_.error("auth_refresh_rejected",
                                {{"status", error.httpStatus(), platform::Privacy::publicValue}});
            if (self->storesRefreshToken(refreshToken)) { // a session set meanwhile is not the refused one
                self->removeStoredSession();
                self->emit(AuthChangeEvent::signedOut, std::nullopt);
            }
            throw HostedBackendAuthError(RestCode::refreshRejected, error.message(), error.refusal());
        }
        self->logger_.info("auth_refresh_failed", {{"error", error.message()}});
        throw;
    }
}

// ---- Automatic refresh.

concurrency::Task<void> HostedBackendAuthRestClient::startAutoRefresh() {
    // A second start while the loop runs does nothing.
    if (isAutoRefreshRunning()) {
        co_return;
    }
    // The loop gets a weak pointer so it does not keep the client alive.
    autoRefreshTask_ = scope_.spawn(executor_, autoRefreshLoop(weak_from_this(), options_.autoRefreshTick));
}

concurrency::Task<void> HostedBackendAuthRestClient::stopAutoRefresh() {
    autoRefreshTask_.cancel();
    // Resetting the handle lets a later start spawn a new loop.
    autoRefreshTask_ = {};
    co_return;
}

concurrency::Task<void> HostedBackendAuthRestClient::autoRefreshLoop(std::weak_ptr<HostedBackendAuthRestClient> weak,
                                                                     std::chrono::seconds tick) {
    while (true) {
        {
            // The strong reference lives only inside this block for one tick and is released
            // before sleeping, so the client can be destroyed between ticks.
            const std::shared_ptr<HostedBackendAuthRestClient> self = weak.lock();
            if (!self) {
                co_return;
            }
            co_await self->autoRefreshTick();
        }
        co_await concurrency::sleepFor(tick); // a stop cancels the sleep and ends the loop
    }
}

concurrency::Task<void> HostedBackendAuthRestClient::autoRefreshTick() {
    std::optional<AuthSession> stored;
    try {
        stored = readStoredSession();
        // Nothing happens when no session is stored, the session is still fresh, or a hold is in
        // force. Otherwise the tick joins or starts the shared refresh.
        if (!stored || !expiresSoon(*stored) || isRefreshHeld(*stored)) {
            co_return;
        }
        (void)co_await refreshSharingFlight(stored->refreshToken);
    } catch (const HostedBackendAuthError& error) {
        // Reported by the refresh itself; the next tick tries again while a session is stored.
        logger_.info("auth_auto_refresh_tick_failed", {{"error", error.message()}});
    }
}

} // namespace orvane
