// Turning the build's configuration into a relay client (and a selector for a list of endpoints), following the
// selector's changes of the active endpoint, and handing out backend URLs.

#include "orvane/transcription/TranscriptionManager.h"

#include "orvane/transcription/BackendRelayURL.h"

namespace orvane {
namespace {

// The selector may ask for the snapshot from its own queue, so the hop puts the account service's
// provider on the main executor, where the rest of the account calls in this file run.
concurrency::Task<RoutingAuthorizationSnapshot>
routingAuthorizationOnMain(concurrency::MainExecutor* main,
                           TranscriptionManager::RoutingAuthorizationProvider provider) {
    co_await concurrency::hopTo(*main);
    co_return co_await provider();
}

// The selector's announcement: reaches the manager only while it exists, under the identity of that selector.
concurrency::Task<void> announceActiveChange(std::weak_ptr<TranscriptionManager> weakManager, std::string url,
                                             std::string label, EndpointSelector::ActiveChangeReason reason,
                                             platform::Uuid identity) {
    // The selector holds the manager only weakly, so a pending announcement never keeps it alive;
    // once it is gone the announcement is dropped.
    auto manager = weakManager.lock();
    if (!manager) {
        co_return;
    }
    co_await manager->handleActiveEndpointChange(std::move(url), std::move(label), reason, identity);
}

} // namespace

// Checked in order: the custom and vivoraV2 models have fixed labels whatever the route; otherwise
// a missing route (a single endpoint without a selector) gives "singular_override", and a selector
// route gives its own label, e.g. a route labelled "primary" yields "primary".
std::string TranscriptionManager::routeLabel(TranscriptionModel model,
                                             const std::optional<EndpointSelector::DispatchRoute>& route) {
    if (model == TranscriptionModel::custom) {
        return "custom";
    }
    if (model == TranscriptionModel::vivoraV2) {
        return "elevenlabs_vivora_v2_direct";
    }
    if (!route) {
        return "singular_override";
    }
    return route->label;
}

// Static over a weak pointer so the bearer resolver that holds this closure does not keep the
// manager alive; it returns none once the manager is gone, and hops to main first because the JWT
// provider is called there.
concurrency::Task<std::optional<std::string>>
TranscriptionManager::resolveJwt(std::weak_ptr<TranscriptionManager> weakManager, concurrency::MainExecutor* main) {
    co_await concurrency::hopTo(*main);
    auto manager = weakManager.lock();
    if (!manager) {
        co_return std::nullopt;
    }
    auto provider = manager->environment_.dependencies.jwtProvider;
    co_return co_await provider();
}

// Every relay client uses the fixed relay model, the shared client environment and whatever bearer
// resolver is installed at the call, so resolveConfiguration must set backendBearerResolver_
// before any client of that resolution is made.
std::shared_ptr<OpenAITranscriptionClient> TranscriptionManager::makeRelayClient(std::string endpoint,
                                                                                 std::string staticKey) const {
    OpenAITranscriptionClient::Options options;
    options.apiKey = std::move(staticKey);
    options.model = std::string(kRelayClientModel);
    options.endpoint = std::move(endpoint);
    options.bearerResolver = backendBearerResolver_;
    options.backendRelayFeaturesEnabled = true;
    return OpenAITranscriptionClient::make(environment_.clientEnvironment, std::move(options));
}

// Expects config.backendCandidates to be present; resolveConfiguration calls this only after
// checking it holds at least two entries.
std::shared_ptr<EndpointSelector> TranscriptionManager::makeSelector(const ResolvedTranscriptionConfiguration& config,
                                                                     platform::Uuid identity) {
    const auto& outside = environment_.selector;
    EndpointSelector::Configuration selector;
    selector.candidates = *config.backendCandidates;
    selector.bearerToken = config.apiKey;
    selector.bearerResolver = backendBearerResolver_;
    if (config.clientAuthMode == BakedClientConfig::ClientAuthMode::jwtOnly) {
        selector.authorizationSnapshot =
            [main = environment_.main, provider = environment_.dependencies.routingAuthorizationProvider.function()] {
                return routingAuthorizationOnMain(main, provider);
            };
    }
    // The announcement carries the identity this selector was built under, so
    // handleActiveEndpointChange can ignore a selector that was replaced.
    selector.onActiveChanged = [weakManager = weak_from_this(), identity](std::string url, std::string label,
                                                                          EndpointSelector::ActiveChangeReason reason) {
        return announceActiveChange(weakManager, std::move(url), std::move(label), reason, identity);
    };
    selector.diagnostic = outside.diagnostic;
    selector.persistence = outside.persistence;
    selector.acceptancePolicyAllows = environment_.clientEnvironment.requestPolicy.function();
    selector.makeUuid = environment_.dependencies.makeUuid.function();
    // The probe session starts from the client environment's base but takes the selector's own
    // limits, by default 5 s per request, 10 s per resource and 4 connections per host.
    auto sessionConfiguration = environment_.clientEnvironment.sessionBase;
    sessionConfiguration.requestTimeout = outside.requestTimeout;
    sessionConfiguration.resourceTimeout = outside.resourceTimeout;
    sessionConfiguration.maximumConnectionsPerHost = outside.maximumConnectionsPerHost;
    // A probe carries the bearer: its redirects are the backend's redirect rule's to decide.
    sessionConfiguration.redirectHandler = environment_.clientEnvironment.redirects.handler();
    selector.session = environment_.clientEnvironment.sessionFactory->makeSession(sessionConfiguration);
    selector.pathMonitors = outside.pathMonitors;
    return EndpointSelector::make(environment_.dependencies.makeSelectorQueue("endpoint-selector"), scope(),
                                  *environment_.clocks, logger(), std::move(selector));
}

// An existing client is returned at once; otherwise the state goes loading, then warming, then
// ready. The configuration is loaded only the first time and cached, and a throw from the loader
// propagates to the caller.
concurrency::Task<std::shared_ptr<TranscriptionClient>> TranscriptionManager::resolveConfiguration() {
    co_await concurrency::hopTo(*environment_.main);
    if (client_) {
        co_return client_;
    }
    concurrency::throwIfCancelled();
    // Taken before the first await so resolveSingle can tell whether anything replaced the
    // selector identity while it waited.
    const auto entryIdentity = endpointSelectorIdentity_;
    state_ = State::loading();
    if (!resolvedBudgetConfiguration_) {
        resolvedBudgetConfiguration_ = environment_.dependencies.loadConfiguration();
    }
    const auto config = *resolvedBudgetConfiguration_;
    logger().info("Resolved cloud transcription config from", {{"source", rawValue(config.source)}});
    state_ = State::warming();
    backendBearerToken_ = config.apiKey;
    // Reset on every resolution: only jwtOnly builds get a resolver, and the others send the
    // static key kept in backendBearerToken_.
    backendBearerResolver_.reset();
    if (config.clientAuthMode == BakedClientConfig::ClientAuthMode::jwtOnly) {
        backendBearerResolver_ = environment_.dependencies.makeBearerResolver(
            [weakManager = weak_from_this(), main = environment_.main] { return resolveJwt(weakManager, main); });
    }
    // Two or more candidates go through a selector; one candidate or none falls to resolveSingle,
    // which needs a single backend URL.
    if (config.backendCandidates && config.backendCandidates->size() >= kMinimumSelectorCandidates) {
        co_return co_await resolveWithSelector(config);
    }
    co_return co_await resolveSingle(config, entryIdentity);
}

// True when the running task was cancelled or the selector identity changed since the resolution
// began.
bool TranscriptionManager::resolutionAbandoned(const platform::Uuid& identity) const {
    return concurrency::isCancelled() || endpointSelectorIdentity_ != identity;
}

// An unload (or a newer resolution) overtook this one: nothing it built may stay running or become visible.
concurrency::Task<void> TranscriptionManager::abandonResolution(std::shared_ptr<EndpointSelector> selector,
                                                                std::shared_ptr<OpenAITranscriptionClient> client) {
    logger().info("transcription_resolution_abandoned", {{"had_selector", selector != nullptr}});
    if (selector) {
        // The field is cleared only while it still holds this selector, so a newer resolution's
        // selector is left in place.
        if (endpointSelector_ == selector) {
            endpointSelector_.reset();
        }
        co_await selector->stop();
    }
    if (client) {
        co_await client->stopKeepAlive();
    }
    // The stops may resume off the main executor; the hop makes the cancellation reach the caller
    // on main.
    co_await concurrency::hopTo(*environment_.main);
    throw concurrency::CancellationError();
}

concurrency::Task<std::shared_ptr<TranscriptionClient>>
TranscriptionManager::resolveWithSelector(ResolvedTranscriptionConfiguration config) {
    // A fresh identity per selector, stored before any await, so the checks of an earlier
    // resolution still in flight fail from here on.
    const auto identity = environment_.dependencies.makeUuid();
    endpointSelectorIdentity_ = identity;
    auto selector = makeSelector(config, identity);
    const auto active = co_await selector->activeCandidate();
    // Checked after each await below, since an unload or a newer resolution may run during any of
    // them.
    if (resolutionAbandoned(identity)) {
        co_await abandonResolution(selector, nullptr);
    }
    auto client = makeRelayClient(active.url, config.apiKey);
    co_await client->startKeepAlive();
    if (resolutionAbandoned(identity)) {
        co_await abandonResolution(selector, client);
    }
    // Installed before start so announcements the selector makes while starting pass
    // handleActiveEndpointChange's selector check.
    endpointSelector_ = selector;
    co_await selector->start(false, true);
    if (resolutionAbandoned(identity)) {
        co_await abandonResolution(selector, client);
    }
    if (auto swapped = client_) {
        // The selector announced a new endpoint while it started and that swap installed its own client.
        co_await client->stopKeepAlive();
        co_return swapped;
    }
    // The client is published, and the last issue cleared, only once every abandonment check has
    // passed.
    client_ = client;
    lastIssue_ = std::nullopt;
    state_ = State::ready(config.source);
    co_return client;
}

concurrency::Task<std::shared_ptr<TranscriptionClient>>
TranscriptionManager::resolveSingle(ResolvedTranscriptionConfiguration config, platform::Uuid entryIdentity) {
    // A build without a selector list must name one backend URL; its absence is reported as
    // missingAPIKey, like the refusals of backendURL.
    if (!config.backendURL) {
        throw TranscriptionConfigurationLoaderError::missingAPIKey();
    }
    auto client = makeRelayClient(*config.backendURL, config.apiKey);
    co_await client->startKeepAlive();
    if (resolutionAbandoned(entryIdentity)) {
        co_await abandonResolution(nullptr, client);
    }
    client_ = client;
    lastIssue_ = std::nullopt;
    state_ = State::ready(config.source);
    co_return client;
}

concurrency::Task<void> TranscriptionManager::handleActiveEndpointChange(std::string url, std::string label,
                                                                         EndpointSelector::ActiveChangeReason reason,
                                                                         platform::Uuid identity) {
    co_await concurrency::hopTo(*environment_.main);
    if (identity != endpointSelectorIdentity_) {
        co_return; // a selector that was replaced or unloaded
    }
    // The sequence advances on every announcement from the current selector, even those that
    // return early below, so any later announcement invalidates this ticket. Example: A takes
    // ticket 4 (sequence 5); B arrives during A's keep-alive start and takes 5 (sequence 6); A
    // then sees 6, not 5, and discards its client, leaving B's.
    const auto ticket = endpointCallbackSequence_++;
    if (!backendBearerToken_) {
        co_return;
    }
    const auto token = *backendBearerToken_;
    auto selector = endpointSelector_;
    if (!selector) {
        co_return;
    }
    auto current = std::dynamic_pointer_cast<OpenAITranscriptionClient>(client_);
    const bool sameEndpoint = current && current->endpoint() == url;
    // A path change on the same endpoint only refreshes the existing client's session, and the
    // initial resolve of an endpoint already in use changes nothing; any other reason or a
    // different URL builds a new client.
    if (reason == EndpointSelector::ActiveChangeReason::networkPathChange && sameEndpoint) {
        logger().info("endpoint_session_refresh", {{"label", label}, {"reason", rawValue(reason)}});
        co_await current->handleNetworkPathChange();
        co_return;
    }
    if (reason == EndpointSelector::ActiveChangeReason::initialResolve && sameEndpoint) {
        co_return;
    }
    logger().info("endpoint_swap", {{"label", label}, {"reason", rawValue(reason)}, {"url", url}});
    auto fresh = makeRelayClient(url, token);
    co_await fresh->startKeepAlive();
    co_await concurrency::hopTo(*environment_.main);
    // Checked and installed in one main-executor turn: nothing else runs between the checks and the store.
    if (endpointSelector_ == selector && endpointSelectorIdentity_ == identity &&
        endpointCallbackSequence_ == ticket + 1) {
        // The old client's keep-alive is stopped only after the store, so client_ never points at
        // a client being stopped.
        auto replaced = std::dynamic_pointer_cast<OpenAITranscriptionClient>(client_);
        client_ = fresh;
        if (replaced) {
            co_await replaced->stopKeepAlive();
        }
        co_return;
    }
    // Reached whenever any of the three checks failed; the fresh client never became visible, so
    // only its keep-alive needs stopping.
    logger().info("endpoint_swap aborted — manager unloaded mid-promotion");
    co_await fresh->stopKeepAlive();
}

// Prepares the client first so the bearer source and the active endpoint are set. The bearer comes
// from the resolver in jwtOnly builds, else from the static key; an empty bearer, a missing base
// or a path that yields no URL all throw missingAPIKey, e.g. a resolver returning an empty string.
concurrency::Task<std::pair<std::string, std::string>> TranscriptionManager::backendURL(std::string path) {
    co_await concurrency::hopTo(*environment_.main);
    (void)co_await prepareClient();
    std::string bearer;
    if (auto resolver = backendBearerResolver_) {
        bearer = co_await resolver->resolve();
    } else if (backendBearerToken_) {
        bearer = *backendBearerToken_;
    }
    if (bearer.empty()) {
        throw TranscriptionConfigurationLoaderError::missingAPIKey();
    }
    const auto base = co_await activeBaseURL();
    if (!base) {
        throw TranscriptionConfigurationLoaderError::missingAPIKey();
    }
    auto url = backendRelayURL(*base, path);
    if (!url) {
        throw TranscriptionConfigurationLoaderError::missingAPIKey();
    }
    co_return std::pair{std::move(*url), std::move(bearer)};
}

} // namespace orvane
