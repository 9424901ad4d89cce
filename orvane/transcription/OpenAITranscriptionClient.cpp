/*
 * Carries the relay client's construction, teardown, session making and the small queue-bound
 * operations. `make` checks the scope and then the constructor does the wiring. It builds the
 * delivery, derives the keep-alive URL only when relay features are on, and picks a connection: a
 * copied one, the injected session held unowned, or a fresh owned relay session. Every coroutine
 * here hops onto the environment's serial queue before it reads or writes a member. A rebuild only
 * swaps `connection_`; an older `Connection` lives on with its other holders.
 */
#include "orvane/transcription/OpenAITranscriptionClient.h"

#include "orvane/transcription/BackendRelayURL.h"
#include "orvane/transcription/CloudDictationDelivery.h"
#include "platform/network/HttpUrl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace orvane {

std::optional<std::string> backendHealthURL(std::string_view endpoint) {
    return backendRelayURL(endpoint, CloudDictationWire::kHealthPath);
}

// `any_of` over an empty range is false, so "" gives false; "12a" gives true on 'a'.
bool containsNonASCIIDigit(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return c < '0' || c > '9'; });
}

// Only a session this client made is invalidated, and `finishTasksAndInvalidate` lets transfers
// already running complete. An injected session is left to whoever injected it.
OpenAITranscriptionClient::Connection::~Connection() {
    if (owned_ && session_) {
        session_->finishTasksAndInvalidate();
    }
}

// The constructor is private, so `make_shared` cannot reach it; the `shared_ptr` built from `new`
// still sets up `enable_shared_from_this`.
std::shared_ptr<OpenAITranscriptionClient> OpenAITranscriptionClient::make(Environment environment, Options options) {
    if (environment.scope == nullptr) {
        throw std::invalid_argument("OpenAITranscriptionClient needs the scope its tasks belong to");
    }
    return std::shared_ptr<OpenAITranscriptionClient>(
        new OpenAITranscriptionClient(std::move(environment), std::move(options)));
}

OpenAITranscriptionClient::OpenAITranscriptionClient(Environment environment, Options options)
    : environment_(std::move(environment)), apiKey_(std::move(options.apiKey)),
      bearerResolver_(std::move(options.bearerResolver)), model_(std::move(options.model)),
      endpoint_(std::move(options.endpoint)), backendRelayFeaturesEnabled_(options.backendRelayFeaturesEnabled),
      injectedSession_(std::move(options.injectedSession)),
      wakeObserverHolder_(std::make_shared<std::optional<concurrency::Subscription>>()) {
    // `clocks` and `crypto` are dereferenced here, so both must be non-null before construction.
    delivery_ = std::make_shared<CloudDictationDelivery>(*environment_.clocks, *environment_.crypto, environment_.queue,
                                                         environment_.requestPolicy.function(),
                                                         environment_.policyStore, environment_.redirects);
    // `usesBackendRelay` rests on this value. With relay features off it is none even for a relay
    // endpoint, and `makeBackendRequest` then throws unavailable.
    keepAliveURL_ = backendRelayFeaturesEnabled_ ? backendHealthURL(endpoint_) : std::nullopt;
    // The precedence is a copied connection, then the injected session held unowned, then an owned
    // relay session. A copied connection is shared with the original until either one rebuilds.
    if (options.connection) {
        connection_ = std::move(options.connection);
    } else if (injectedSession_) {
        connection_ = std::make_shared<Connection>(injectedSession_, false);
    } else {
        connection_ = std::make_shared<Connection>(makeRelaySession(), true);
    }
    // An injected session also carries telemetry. Otherwise telemetry gets its own session: 5 s
    // request and 10 s resource timeouts and one connection per host.
    telemetrySession_ = injectedSession_ ? injectedSession_ : makeTelemetrySession();
}

concurrency::Task<OpenAITranscriptionClient::Options>
OpenAITranscriptionClient::optionsForEndpoint(std::string endpoint) {
    // The hop comes before any member is read, so the snapshot is taken between other queued
    // operations rather than during one.
    co_await concurrency::hopTo(*environment_.queue);
    Options options;
    options.apiKey = apiKey_;
    options.model = model_;
    options.endpoint = std::move(endpoint);
    options.injectedSession = injectedSession_;
    options.bearerResolver = bearerResolver_;
    options.backendRelayFeaturesEnabled = backendRelayFeaturesEnabled_;
    // Handing over `connection_` itself makes the copy share this session.
    options.connection = connection_;
    co_return options;
}

OpenAITranscriptionClient::~OpenAITranscriptionClient() {
    if (keepAliveTask_) {
        keepAliveTask_->cancel();
    }
    if (telemetryStateExpiryTimer_) {
        telemetryStateExpiryTimer_->cancel();
    }
    // This mirrors `Connection`'s rule: the telemetry session is invalidated only when this client
    // made it.
    if (!injectedSession_ && telemetrySession_) {
        telemetrySession_->finishTasksAndInvalidate();
    }
    removeWakeObserver();
}

std::shared_ptr<platform::HttpSession> OpenAITranscriptionClient::makeRelaySession() const {
    auto configuration = environment_.sessionBase;
    // These limits cover every relay transfer on the session; each backend request also carries
    // `kBackendRequestTimeout` (60 s) from `makeBackendRequest`.
    configuration.requestTimeout = std::chrono::seconds(8);
    configuration.resourceTimeout = std::chrono::seconds(345);
    configuration.maximumConnectionsPerHost = 2;
    configuration.redirectHandler = environment_.redirects.handler();
    return environment_.sessionFactory->makeSession(std::move(configuration));
}

std::shared_ptr<platform::HttpSession> OpenAITranscriptionClient::makeTelemetrySession() const {
    auto configuration = environment_.sessionBase;
    configuration.requestTimeout = std::chrono::seconds(5);
    configuration.resourceTimeout = std::chrono::seconds(10);
    configuration.maximumConnectionsPerHost = 1;
    configuration.redirectHandler = environment_.redirects.handler();
    return environment_.sessionFactory->makeSession(std::move(configuration));
}

std::uint64_t OpenAITranscriptionClient::uptimeNanoseconds() const {
    const auto since = environment_.clocks->uptime().time_since_epoch();
    // The uptime is cast to unsigned nanoseconds; for example, 2.5 s of uptime gives 2500000000.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

double OpenAITranscriptionClient::uptimeSeconds() const {
    return std::chrono::duration<double>(environment_.clocks->uptime().time_since_epoch()).count();
}

std::int64_t OpenAITranscriptionClient::uptimeMillisecondsRounded() const {
    // Seconds are scaled and rounded to the nearest millisecond: 12.3456 s becomes 12345.6, then
    // 12346.
    return static_cast<std::int64_t>(std::llround(uptimeSeconds() * 1000.0));
}

platform::HttpRequest OpenAITranscriptionClient::makeBackendRequest(std::string_view token,
                                                                    const platform::Uuid& requestID) const {
    if (!usesBackendRelay()) {
        // No keep-alive URL means no relay, so no backend request can be built.
        throw CloudDictationWire::Failure::unavailable();
    }
    platform::HttpRequest request;
    request.url = endpoint_;
    request.timeout = kBackendRequestTimeout;
    request.headers.set("Authorization", "Bearer " + std::string(token));
    // The UUID goes out in its upper-case string form.
    request.headers.set("X-Request-ID", requestID.upperString());
    return request;
}

concurrency::Task<std::optional<TranscriptionCredentialIdentity>>
OpenAITranscriptionClient::resolveCredentialIdentity() {
    co_await concurrency::hopTo(*environment_.queue);
    // The API key is the token unless a resolver exists. The resolver is copied to a local so this
    // frame holds its own reference across the suspension.
    std::string token = apiKey_;
    if (bearerResolver_) {
        auto resolver = bearerResolver_;
        token = co_await resolver->resolve();
        // The resolver may resume on another executor, so the coroutine hops back before the
        // principal is derived or state is touched.
        co_await concurrency::hopTo(*environment_.queue);
    }
    auto principal = FeedbackPrincipal::fromAccessToken(token);
    // The legacy static principal is given only when there is no resolver and the token names no
    // principal. A resolved token that names none yields no principal.
    if (!principal && !bearerResolver_) {
        principal = FeedbackPrincipal{FeedbackPrincipal::Kind::legacyStatic, std::string(kLegacyStaticIdentifier)};
    }
    co_return TranscriptionCredentialIdentity{std::move(token), std::move(principal)};
}

void OpenAITranscriptionClient::rebuildURLSessionNow(std::string_view reason) {
    // An unowned connection is never replaced, so an injected session stays in use across rebuild
    // requests.
    if (!connection_->owned()) {
        environment_.logger.info("Skipping URLSession rebuild — externally-injected session in use");
        return;
    }
    // Replacing the pointer drops this client's reference. The old owned session is invalidated
    // once every other holder, such as a copy, lets go.
    connection_ = std::make_shared<Connection>(makeRelaySession(), true);
    environment_.logger.info("URLSession rebuilt", {{"reason", reason}});
}

concurrency::Task<void> OpenAITranscriptionClient::rebuildURLSession(std::string reason) {
    co_await concurrency::hopTo(*environment_.queue);
    rebuildURLSessionNow(reason);
}

concurrency::Task<void> OpenAITranscriptionClient::handleNetworkPathChange() {
    co_await concurrency::hopTo(*environment_.queue);
    // The consecutive-alert count is zeroed and the rebuild time stamped before the rebuild, so
    // residual evaluation starts again from the new path.
    networkResidualRecovery_.consecutiveAlerts = 0;
    networkResidualRecovery_.lastRebuildUptimeMs = uptimeMillisecondsRounded();
    rebuildURLSessionNow("network_path_change");
}

concurrency::Task<bool> OpenAITranscriptionClient::isDeliveryActive() {
    co_await concurrency::hopTo(*environment_.queue);
    // This stays true until `setDeliveryCancelled` runs; nothing shown here sets the flag back to
    // false.
    co_return !deliveryCancelled_;
}

concurrency::Task<void> OpenAITranscriptionClient::setDeliveryCancelled() {
    co_await concurrency::hopTo(*environment_.queue);
    deliveryCancelled_ = true;
}

concurrency::Task<void>
OpenAITranscriptionClient::setDeliveryRouting(std::optional<std::string> fallbackURL,
                                              std::map<std::string, std::string, std::less<>> routeLabels) {
    co_await concurrency::hopTo(*environment_.queue);
    deliveryFallbackURL_ = std::move(fallbackURL);
    deliveryRouteLabels_ = std::move(routeLabels);
}

concurrency::Task<void> OpenAITranscriptionClient::setDeliveryHooks(DeliveryPreparedHook prepared,
                                                                    DeliveryRelayUsedHook relayUsed) {
    co_await concurrency::hopTo(*environment_.queue);
    deliveryPrepared_ = std::move(prepared);
    deliveryRelayUsed_ = std::move(relayUsed);
}

concurrency::Task<std::shared_ptr<OpenAITranscriptionClient::Connection>> OpenAITranscriptionClient::connection() {
    co_await concurrency::hopTo(*environment_.queue);
    co_return connection_;
}

concurrency::Task<std::optional<std::int64_t>> OpenAITranscriptionClient::lastPingSuccessUptimeMs() {
    co_await concurrency::hopTo(*environment_.queue);
    co_return lastPingSuccessUptimeMs_;
}

concurrency::Task<int> OpenAITranscriptionClient::inFlightTranscribes() {
    co_await concurrency::hopTo(*environment_.queue);
    co_return inFlightTranscribes_;
}

concurrency::Task<NetworkResidualRecoveryPolicy> OpenAITranscriptionClient::networkResidualRecovery() {
    co_await concurrency::hopTo(*environment_.queue);
    co_return networkResidualRecovery_;
}

concurrency::Task<bool> OpenAITranscriptionClient::isKeepAliveRunning() {
    co_await concurrency::hopTo(*environment_.queue);
    // This reports whether a task handle is held, not whether a ping is in flight.
    co_return keepAliveTask_.has_value();
}

} // namespace orvane
