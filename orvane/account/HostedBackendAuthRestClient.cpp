#include "orvane/account/HostedBackendAuthRestClient.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/account/HostedBackendAuthError.h"
#include "orvane/account/LegacyMacOSKeychainStatusError.h"
#include "orvane/foundation/OutsideJson.h"
#include "platform/network/HttpAsync.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using RestCode = HostedBackendAuthErrorCode;

constexpr std::size_t kAuthAnswerLimitBytes = 1024 * 1024;
constexpr std::size_t kAuthAnswerLimitDepth = 32;
constexpr std::string_view kAuthApiPrefix = "/auth/v1";

std::string restBaseWithoutSlash(std::string url) {
    while (url.ends_with('/')) {
        url.pop_back();
    }
    return url;
}

// The backend's error code ("error_code", or the older "error"), never its free text.
std::optional<std::string> restBackendErrorCode(std::string_view body) {
    const auto document = parseOutsideJson(body, {kAuthAnswerLimitBytes, kAuthAnswerLimitDepth});
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    for (const char* name : {"error_code", "error"}) {
        const auto found = document->find(name);
        if (found != document->end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return std::nullopt;
}

// A refusal that trying again cannot change.
bool isDefinitiveRefusal(int status) {
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

std::int64_t restWallSeconds(const concurrency::Clocks& clocks) {
    return std::chrono::duration_cast<std::chrono::seconds>(clocks.wallNow().time_since_epoch()).count();
}

} // namespace

HostedBackendAuthRestClient::HostedBackendAuthRestClient(HostedBackendAuthRestClientOptions options,
                                                         std::shared_ptr<platform::HttpSession> session,
                                                         concurrency::Executor& executor,
                                                         const concurrency::Clocks& clocks, AuthLocalStorage& storage,
                                                         std::string sessionStorageKey, platform::Logger logger)
    : options_(std::move(options)), session_(std::move(session)), executor_(executor), clocks_(clocks),
      store_(storage, std::move(sessionStorageKey)), logger_(std::move(logger)) {
    options_.baseURL = restBaseWithoutSlash(std::move(options_.baseURL));
}

HostedBackendAuthRestClient::~HostedBackendAuthRestClient() {
    autoRefreshTask_.cancel();
    changes_.finish();
}

// ---- Storage.

std::optional<AuthSession> HostedBackendAuthRestClient::readStoredSession() {
    auto stored = store_.read();
    if (stored) {
        return std::move(*stored);
    }
    if (const auto* undecodable = std::get_if<AuthSessionDecodingError>(&stored.error())) {
        logger_.error("auth_stored_session_undecodable", {{"error", undecodable->message()}});
        removeStoredSession();
        return std::nullopt;
    }
    const auto& refused = std::get<LegacyMacOSKeychainStatusError>(stored.error());
    throw HostedBackendAuthError(RestCode::storageFailed, "the stored session could not be read: " + refused.message());
}

std::optional<AuthSession> HostedBackendAuthRestClient::storedSession() {
    try {
        return readStoredSession();
    } catch (const HostedBackendAuthError& error) {
        logger_.error("auth_stored_session_unreadable", {{"error", error.message()}});
        return std::nullopt;
    }
}

void HostedBackendAuthRestClient::storeSession(const AuthSession& session) {
    try {
        store_.write(session);
    } catch (const LegacyMacOSKeychainStatusError& error) {
        throw HostedBackendAuthError(RestCode::storageFailed, "the session could not be stored: " + error.message());
    }
}

void HostedBackendAuthRestClient::removeStoredSession() {
    try {
        store_.remove();
    } catch (const LegacyMacOSKeychainStatusError& error) {
        logger_.error("auth_stored_session_remove_failed", {{"error", error.message()}});
    }
}

bool HostedBackendAuthRestClient::expiresSoon(const AuthSession& session) const {
    return session.expiresAt - restWallSeconds(clocks_) <= options_.refreshMargin.count();
}

void HostedBackendAuthRestClient::emit(AuthChangeEvent event, std::optional<AuthSession> session) {
    (void)changes_.trySend(AuthStateChange{event, std::move(session)});
}

// ---- Wire.

platform::HttpRequest HostedBackendAuthRestClient::makeRequest(std::string method, std::string_view pathAndQuery,
                                                               std::string_view bearer) const {
    platform::HttpRequest request;
    request.method = std::move(method);
    request.url = options_.baseURL + std::string(kAuthApiPrefix) + std::string(pathAndQuery);
    request.headers.set("apikey", options_.anonKey);
    request.headers.set("Authorization", "Bearer " + std::string(bearer));
    request.headers.set("Accept", "application/json");
    request.timeout = options_.requestTimeout;
    request.redirectPolicy = platform::HttpRedirectPolicy::refuse; // tokens never follow a redirection
    return request;
}

concurrency::Task<std::string> HostedBackendAuthRestClient::send(platform::HttpRequest request) {
    const std::shared_ptr<platform::HttpSession> session = session_;
    platform::HttpFetchOptions fetchOptions;
    fetchOptions.maximumBodyBytes = kAuthAnswerLimitBytes;
    platform::HttpDataResponse answer;
    try {
        answer = co_await platform::fetch(*session, std::move(request), std::move(fetchOptions));
    } catch (const platform::HttpError& error) {
        if (error.isCancelled()) {
            throw;
        }
        throw HostedBackendAuthError(RestCode::transportFailed, "no answer from the auth backend: " + error.message());
    }
    if (!answer.response.isSuccess()) {
        const int status = answer.response.statusCode;
        std::optional<std::string> code = restBackendErrorCode(answer.body);
        throw HostedBackendAuthError(RestCode::requestRefused,
                                     "the auth backend refused the request (HTTP " + std::to_string(status) +
                                         (code ? ", " + *code : std::string()) + ")",
                                     status, std::move(code));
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
        const auto lifetime = document->find("expires_in");
        if (lifetime != document->end() && lifetime->is_number_integer()) {
            (*document)["expires_at"] = restWallSeconds(clocks_) + lifetime->get<std::int64_t>();
        }
    }
    auto session = decodeAuthSession(document->dump());
    if (!session) {
        throw HostedBackendAuthError(RestCode::invalidResponse,
                                     "the auth backend's session is unusable: " + session.error().message());
    }
    return std::move(*session);
}

// ---- Operations.

concurrency::Task<AuthSession> HostedBackendAuthRestClient::currentSession() {
    std::optional<AuthSession> stored = readStoredSession();
    if (!stored) {
        throw HostedBackendAuthError::sessionMissing();
    }
    if (!expiresSoon(*stored)) {
        co_return std::move(*stored);
    }
    co_return co_await refreshSharingFlight(stored->refreshToken);
}

concurrency::Task<AuthSession> HostedBackendAuthRestClient::signInAnonymously() {
    platform::HttpRequest request = makeRequest("POST", "/signup", options_.anonKey);
    request.headers.set("Content-Type", "application/json;charset=UTF-8");
    request.body = std::string(R"({"data":{},"gotrue_meta_security":{}})");
    const std::string body = co_await send(std::move(request));
    AuthSession session = decodeSessionAnswer(body);
    storeSession(session);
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
        if (error.code() == RestCode::requestRefused && (status == 401 || status == 403 || status == 404)) {
            co_return;
        }
        throw;
    }
}

concurrency::Task<AuthSession> HostedBackendAuthRestClient::refreshSharingFlight(std::string refreshToken) {
    if (!refreshFlight_ || refreshingToken_ != refreshToken) {
        refreshingToken_ = refreshToken;
        refreshFlight_.emplace(executor_, refreshOnce(shared_from_this(), std::move(refreshToken)));
    }
    const concurrency::SharedTask<AuthSession> flight = *refreshFlight_;
    co_return co_await flight;
}

concurrency::Task<AuthSession>
HostedBackendAuthRestClient::refreshOnce(std::shared_ptr<HostedBackendAuthRestClient> self, std::string refreshToken) {
    platform::HttpRequest request =
        self->makeRequest("POST", "/token?grant_type=refresh_token", self->options_.anonKey);
    request.headers.set("Content-Type", "application/json;charset=UTF-8");
    request.body = nlohmann::json{{"refresh_token", refreshToken}}.dump();
    std::exception_ptr failure;
    std::optional<AuthSession> refreshed;
    try {
        refreshed = self->decodeSessionAnswer(co_await self->send(std::move(request)));
        self->storeSession(*refreshed);
    } catch (...) {
        failure = std::current_exception();
    }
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
        if (error.code() == RestCode::requestRefused && isDefinitiveRefusal(error.httpStatus())) {
            self->logger_.error("auth_refresh_rejected",
                                {{"status", error.httpStatus(), platform::Privacy::publicValue}});
            self->removeStoredSession();
            self->emit(AuthChangeEvent::signedOut, std::nullopt);
            throw HostedBackendAuthError(RestCode::refreshRejected, error.message(), error.httpStatus(),
                                         error.backendCode());
        }
        self->logger_.info("auth_refresh_failed", {{"error", error.message()}});
        throw;
    }
}

// ---- Automatic refresh.

concurrency::Task<void> HostedBackendAuthRestClient::startAutoRefresh() {
    if (isAutoRefreshRunning()) {
        co_return;
    }
    autoRefreshTask_ = concurrency::spawn(executor_, autoRefreshLoop(weak_from_this(), options_.autoRefreshTick));
}

concurrency::Task<void> HostedBackendAuthRestClient::stopAutoRefresh() {
    autoRefreshTask_.cancel();
    autoRefreshTask_ = {};
    co_return;
}

concurrency::Task<void> HostedBackendAuthRestClient::autoRefreshLoop(std::weak_ptr<HostedBackendAuthRestClient> weak,
                                                                     std::chrono::seconds tick) {
    while (true) {
        {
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
        if (!stored || !expiresSoon(*stored)) {
            co_return;
        }
        (void)co_await refreshSharingFlight(stored->refreshToken);
    } catch (const HostedBackendAuthError& error) {
        // Reported by the refresh itself; the next tick tries again while a session is stored.
        logger_.info("auth_auto_refresh_tick_failed", {{"error", error.message()}});
    }
}

} // namespace orvane
