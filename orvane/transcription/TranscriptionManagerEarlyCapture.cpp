// The cloud work of a dictation that needs no audio (client, route, lease, pending record), done while the user still
// speaks, and its retirement when the dictation is given up.

#include "orvane/transcription/TranscriptionManager.h"

#include "concurrency/Cancellation.h"
#include "concurrency/TaskLocal.h"
#include "orvane/records/DictationTelemetry.h"

namespace orvane {
namespace {

// Until the transcribe pipeline takes a capture's client over, nothing may be delivered through it.
concurrency::Task<void> refuseEarlyDelivery(platform::Uuid, CloudDictationReference) {
    // The unreachable co_return makes this a coroutine returning Task<void>, so every call of this
    // prepared hook ends in CancellationError. That lasts until takeOverCapture re-arms the client
    // with capturePreparedHook.
    throw concurrency::CancellationError();
    co_return;
}

} // namespace

// Holds the manager only weakly until the spawned task runs. A manager already gone turns the
// capture into a cancellation. Once locked, the manager stays alive for the whole capture.
concurrency::Task<std::optional<TranscriptionManager::EarlyCloudCapture>>
TranscriptionManager::runCaptureTask(std::weak_ptr<TranscriptionManager> weakManager, platform::Uuid requestID,
                                     std::string historyNamespace) {
    auto manager = weakManager.lock();
    if (!manager) {
        throw concurrency::CancellationError();
    }
    co_return co_await manager->runEarlyCloudCapture(requestID, std::move(historyNamespace));
}

// Runs on main. Acceptance builds and calls without a history namespace start nothing. A second
// call for the same requestID is ignored, so a request has at most one capture task. Its entry in
// earlyCloudCaptures_ is what every later guard checks to know the capture is still wanted.
void TranscriptionManager::startEarlyCloudCapture(platform::Uuid requestID,
                                                  std::optional<std::string> historyNamespace) {
    assertOnMain();
    if (environment_.isAcceptanceBuild || !historyNamespace) {
        return;
    }
    if (earlyCloudCaptures_.contains(requestID)) {
        return;
    }
    // The task is spawned in the manager's scope on main and recorded before any of its work can
    // observe the map.
    auto task = scope().spawn(*environment_.main, runCaptureTask(weak_from_this(), requestID, *historyNamespace));
    earlyCloudCaptures_.emplace(requestID, std::move(task));
}

// Yields nullopt, meaning the normal pipeline is used, unless the prepared client is an
// OpenAITranscriptionClient using the backend relay and a prepared callback is registered. The
// callback and selector are copied before any await so later steps use the values seen here.
concurrency::Task<std::optional<TranscriptionManager::EarlyCloudCapture>>
TranscriptionManager::runEarlyCloudCapture(platform::Uuid requestID, std::string historyNamespace) {
    co_await concurrency::hopTo(*environment_.main);
    const auto prepared = co_await prepareClient();
    auto relay = std::dynamic_pointer_cast<OpenAITranscriptionClient>(prepared);
    if (!relay || !relay->usesBackendRelay() || !onCloudDictationPrepared_) {
        co_return std::nullopt;
    }
    auto callback = onCloudDictationPrepared_;
    auto selector = endpointSelector_;
    std::optional<EndpointSelector::DispatchRoute> route;
    if (selector) {
        route = co_await selector->dispatchRoute(requestID);
        // The selector was replaced while it chose a route, so the route may belong to a stopped
        // selector.
        if (endpointSelector_ != selector) {
            throw concurrency::CancellationError();
        }
    }
    // Without a selector or route, the relay's own endpoint is used. With a route whose url
    // differs, a separate client is built for that url.
    std::string endpoint = route ? route->url : relay->endpoint();
    auto options = co_await relay->optionsForEndpoint(std::move(endpoint));
    // A fresh client is made per capture instead of reusing the prepared relay, so its routing and
    // hooks can be set for this request alone.
    auto client = OpenAITranscriptionClient::make(environment_.clientEnvironment, std::move(options));
    std::optional<EndpointSelector::DeliveryFallback> fallback;
    if (selector) {
        fallback = co_await selector->deliveryFallback(client->endpoint());
    }
    // Delivery is armed with refuseEarlyDelivery, so nothing is delivered through this client
    // before the pipeline takes it over.
    co_await armDelivery(client, selector, route, std::move(fallback), refuseEarlyDelivery);
    co_return co_await authorizeEarlyCloudCapture(requestID, std::move(historyNamespace), std::move(client),
                                                  std::move(selector), std::move(route), std::move(callback));
}

// Checks the map entry and cancellation around each await, because endRequest can erase the entry
// at any time and the capture must then stop. Rejects a missing credential and a lease whose token
// maps to a different history namespace. It then hands the coordinator a pending record without a
// reference.
concurrency::Task<TranscriptionManager::EarlyCloudCapture> TranscriptionManager::authorizeEarlyCloudCapture(
    platform::Uuid requestID, std::string historyNamespace, std::shared_ptr<OpenAITranscriptionClient> client,
    std::shared_ptr<EndpointSelector> selector, std::optional<EndpointSelector::DispatchRoute> route,
    CloudDictationPreparedCallback callback) {
    co_await concurrency::hopTo(*environment_.main);
    if (!earlyCloudCaptures_.contains(requestID)) {
        throw concurrency::CancellationError();
    }
    concurrency::throwIfCancelled();
    // A fresh operation ID is scoped over credential resolution only, so diagnostics of that
    // resolution can be told apart.
    const std::optional<platform::Uuid> operationID = environment_.dependencies.makeUuid();
    const auto credential =
        co_await FriendFlowDiagnostic::currentOperationID().withValue(operationID, client->resolveCredentialIdentity());
    if (!credential) {
        throw concurrency::CancellationError();
    }
    TranscriptionAuthorizationLease lease{credential->token, credential->principal};
    if (!lease.matchesHistoryNamespace(historyNamespace, namespaceOfToken().function())) {
        throw concurrency::CancellationError(); // a lease of another account
    }
    if (!earlyCloudCaptures_.contains(requestID)) {
        throw concurrency::CancellationError();
    }
    concurrency::throwIfCancelled();
    // The relay request must be buildable for this lease before the coordinator persists anything.
    co_await concurrency::hopTo(*environment_.clientEnvironment.queue);
    (void)client->makeBackendRequest(lease.token, requestID);
    co_await concurrency::hopTo(*environment_.main);
    CloudDictationPendingRecord record;
    record.requestID = requestID;
    // Expiry is the wall clock now plus kEarlyCaptureRecordLifetimeSeconds. It is not tied to a
    // deadline, since no dictation deadline is known yet.
    record.expiresAt =
        ReferenceDate::fromWall(environment_.clocks->wallNow()).advanced(kEarlyCaptureRecordLifetimeSeconds);
    record.expectsInsertionFormatting = false;
    record.wireVersion = CloudDictationPendingRecord::kCurrentWireVersion;
    co_await notifyCloudDictationPrepared(std::move(record), historyNamespace, std::move(callback));
    // The capture carries its own selector and route so the pipeline later routes exactly as this
    // client was armed.
    co_return EarlyCloudCapture{std::move(client), std::move(lease), std::move(selector), std::move(route)};
}

// Guards on both sides of the callback. A capture retired while the coordinator handled the record
// still becomes a cancellation, even though the record was already handed over.
concurrency::Task<void> TranscriptionManager::notifyCloudDictationPrepared(CloudDictationPendingRecord record,
                                                                           std::string namespaceDirectory,
                                                                           CloudDictationPreparedCallback callback) {
    co_await concurrency::hopTo(*environment_.main);
    const auto requestID = record.requestID;
    if (!earlyCloudCaptures_.contains(requestID)) {
        throw concurrency::CancellationError();
    }
    concurrency::throwIfCancelled();
    co_await callback(std::move(record), std::move(namespaceDirectory));
    co_await concurrency::hopTo(*environment_.main);
    if (!earlyCloudCaptures_.contains(requestID)) {
        throw concurrency::CancellationError();
    }
    concurrency::throwIfCancelled();
}

// Waits for the capture task to end. A failed task or one that yielded nullopt leaves nothing to
// undo. Otherwise delivery on the capture's client is cancelled. For byLedger that ends the
// retirement. Any other discard also asks the backend to drop the request by ID with the lease
// token.
concurrency::Task<void> TranscriptionManager::retireEarlyCloudCapture(EarlyCloudCaptureTask task,
                                                                      platform::Uuid requestID,
                                                                      EarlyCaptureDiscard discard,
                                                                      std::shared_ptr<concurrency::SerialQueue> queue) {
    co_await task.finished();
    if (task.failed()) {
        co_return;
    }
    const auto capture = task.get();
    if (!capture) {
        co_return;
    }
    co_await capture->client->setDeliveryCancelled();
    if (discard == EarlyCaptureDiscard::byLedger) {
        co_return;
    }
    // The retirement runs on its own, so waiting here holds nobody up; it keeps the capture's client (which nothing
    // else holds any more) alive until the discard has ended. The discard logs its own failure.
    co_await concurrency::hopTo(*queue);
    (void)co_await capture->client->discardByRequestID(requestID, capture->lease.token);
}

// Each call of the returned hook starts a reportRelayUsed task. Only a weak manager reference is
// captured, so the client holding the hook never keeps the manager alive.
OpenAITranscriptionClient::DeliveryRelayUsedHook
TranscriptionManager::relayUsedHook(std::shared_ptr<EndpointSelector> selector,
                                    std::optional<std::uint64_t> generation) {
    return [weakManager = weak_from_this(), selector = std::move(selector), generation] {
        return reportRelayUsed(weakManager, selector, generation);
    };
}

// Reports a transport error to the selector only while it is still the manager's current selector.
// A null selector, which armDelivery passes when no managed-proxy fallback applies, makes the hook
// a no-op.
concurrency::Task<void> TranscriptionManager::reportRelayUsed(std::weak_ptr<TranscriptionManager> weakManager,
                                                              std::shared_ptr<EndpointSelector> selector,
                                                              std::optional<std::uint64_t> generation) {
    auto manager = weakManager.lock();
    if (!manager) {
        co_return;
    }
    co_await concurrency::hopTo(*manager->environment_.main);
    if (selector && manager->endpointSelector_ == selector) {
        co_await selector->reportTransportResult(EndpointSelector::ActiveChangeReason::transportError, generation);
    }
}

// Labels the client's endpoint with the route label, or "unknown" without a route, and adds the
// fallback url and its label when they differ. It then installs the routing and the hooks on the
// client and returns on main.
concurrency::Task<void> TranscriptionManager::armDelivery(std::shared_ptr<OpenAITranscriptionClient> client,
                                                          std::shared_ptr<EndpointSelector> selector,
                                                          std::optional<EndpointSelector::DispatchRoute> route,
                                                          std::optional<EndpointSelector::DeliveryFallback> fallback,
                                                          OpenAITranscriptionClient::DeliveryPreparedHook prepared) {
    std::map<std::string, std::string, std::less<>> routeLabels;
    routeLabels[client->endpoint()] =
        std::string(RoutingTelemetrySnapshot::normalizedRouteLabel(route ? route->label : "unknown"));
    std::optional<std::string> fallbackURL;
    // Only a delivery that had to leave its route for the managed proxy says the route failed; one that reached the
    // direct endpoint from the proxy leaves the routing to the selector's own probes.
    bool reportsRelayUse = false;
    // A fallback equal to the client's own endpoint adds nothing, so it is neither labelled nor
    // passed as fallbackURL.
    if (fallback && fallback->url != client->endpoint()) {
        routeLabels[fallback->url] = std::string(RoutingTelemetrySnapshot::normalizedRouteLabel(fallback->label));
        fallbackURL = fallback->url;
        reportsRelayUse = fallback->isManagedProxy;
    }
    // The generation ties a later transport report to the route it was taken from.
    const std::optional<std::uint64_t> generation = route ? std::optional(route->generation) : std::nullopt;
    // Clearing the selector here is what makes the relay-used hook report nothing for non-proxy
    // deliveries.
    if (!reportsRelayUse) {
        selector.reset();
    }
    auto relayUsed = relayUsedHook(std::move(selector), generation);
    co_await client->setDeliveryRouting(std::move(fallbackURL), std::move(routeLabels));
    co_await client->setDeliveryHooks(std::move(prepared), std::move(relayUsed));
    co_await concurrency::hopTo(*environment_.main);
}

} // namespace orvane
