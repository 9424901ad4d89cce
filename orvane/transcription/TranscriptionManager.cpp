/*
 * Owns the transcription client's lifecycle on the main executor and serves the queries that
 * depend on it. prepareClient shares one preparation flight among all concurrent callers and
 * clears it only if that flight is still the one stored. unload cancels the flight, replaces the
 * selector identity and then tears down the selector, keep-alive and credentials. Tasks capture a
 * weak pointer, so make is the only way to build one.
 */
#include "orvane/transcription/TranscriptionManager.h"

#include "orvane/capture/AACm4aEncoder.h"
#include "orvane/records/CloudDictationTimeoutPolicyStore.h"
#include "orvane/transcription/BackendRelayURL.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <tuple>

namespace orvane {
namespace {

// Rethrowing is the only way to test the stored type. Only CancellationError counts, so any other
// exception is a real failure.
bool managerErrorIsCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const concurrency::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Errors that do not derive from std::exception are reported as "unknown error".
std::string managerErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

std::string_view rawValue(TranscriptionManager::StateKind kind) {
    switch (kind) {
    case TranscriptionManager::StateKind::error:
        return "error";
    case TranscriptionManager::StateKind::notLoaded:
        return "notLoaded";
    case TranscriptionManager::StateKind::loading:
        return "loading";
    case TranscriptionManager::StateKind::warming:
        return "warming";
    case TranscriptionManager::StateKind::ready:
        return "ready";
    }
    // Reached only for a value outside the enum's cases.
    return "notLoaded";
}

// Built in a shared_ptr because prepareClient and preload hand weak_from_this to the tasks they
// spawn.
std::shared_ptr<TranscriptionManager> TranscriptionManager::make(Environment environment) {
    if (environment.scope == nullptr) {
        throw std::invalid_argument("TranscriptionManager needs the scope its tasks belong to");
    }
    // The relay clients made here belong to the manager's owner as the manager's own tasks do.
    if (environment.clientEnvironment.scope == nullptr) {
        environment.clientEnvironment.scope = environment.scope;
    }
    return std::shared_ptr<TranscriptionManager>(new TranscriptionManager(std::move(environment)));
}

// The selector identity starts as a fresh UUID. unload replaces it, and currentCredentialIdentity
// compares it across an await to notice an unload.
TranscriptionManager::TranscriptionManager(Environment environment)
    : environment_(std::move(environment)), endpointSelectorIdentity_(environment_.dependencies.makeUuid()) {}

// Only cancels; nothing is awaited here. The prepare task and early captures end later, each in
// its own scope.
TranscriptionManager::~TranscriptionManager() {
    if (prepareClientTask_) {
        prepareClientTask_->handle.cancel();
    }
    for (const auto& [requestID, task] : earlyCloudCaptures_) {
        task.cancel();
    }
}

// This is an assert, so it checks nothing in builds with NDEBUG defined.
void TranscriptionManager::assertOnMain() const {
    assert(environment_.main->isCurrent() && "the transcription manager is confined to the main executor");
}

// Rounded to the nearest millisecond, so 1.5 ms of uptime reads as 2.
std::int64_t TranscriptionManager::uptimeMillis() const {
    return std::llround(concurrency::toMilliseconds(environment_.clocks->uptime().time_since_epoch()));
}

double TranscriptionManager::uptimeSeconds() const {
    return std::chrono::duration<double>(environment_.clocks->uptime().time_since_epoch()).count();
}

// Every caller of one preparation sees the same failure, so it is published here, once. An unload cancels the
// preparation on purpose and has published its own state already.
void TranscriptionManager::publishFailure(const std::exception_ptr& error) {
    // The current task's cancellation is checked too, so a different error that surfaces after the
    // flight was cancelled is not published.
    if (managerErrorIsCancellation(error) || concurrency::isCancelled()) {
        return;
    }
    logger().error("transcription_prepare_failed", {{"error", managerErrorDescription(error)}});
    lastIssue_ = TranscriptionIssue::fromError(error);
    state_ = State::error(managerErrorDescription(error));
}

concurrency::Task<std::shared_ptr<TranscriptionClient>>
TranscriptionManager::runPrepareTask(std::weak_ptr<TranscriptionManager> weakManager) {
    // A weak pointer, so a queued preparation does not keep the manager alive. If the manager is
    // already gone, the task throws instead of resolving.
    auto self = weakManager.lock();
    if (!self) {
        throw TranscriptionConfigurationLoaderError::missingAPIKey();
    }
    std::exception_ptr failure;
    try {
        co_return co_await self->resolveConfiguration();
    } catch (...) {
        failure = std::current_exception();
    }
    // Published once by the flight itself, then rethrown to each caller that joined it.
    self->publishFailure(failure);
    std::rethrow_exception(failure);
}

concurrency::Task<std::shared_ptr<TranscriptionClient>> TranscriptionManager::prepareClient() {
    co_await concurrency::hopTo(*environment_.main);
    // A client already prepared is returned without starting or joining any flight.
    if (client_) {
        co_return client_;
    }
    if (prepareClientTask_) {
        // The handle is copied because unload may reset the stored flight while this caller is
        // still waiting.
        const auto running = prepareClientTask_->handle;
        co_return co_await running;
    }
    // The number tells flights apart. If unload clears flight 3 and another call starts flight 4,
    // flight 3's creator resumes, sees 4 stored and leaves it in place.
    const auto flight = ++prepareClientFlights_;
    // Runs as a task of the manager's scope rather than of this call, so every joiner waits on the
    // same work.
    auto handle = scope().spawn(*environment_.main, runPrepareTask(weak_from_this()));
    prepareClientTask_ = PrepareFlight{flight, handle};
    std::exception_ptr failure;
    std::shared_ptr<TranscriptionClient> prepared;
    try {
        prepared = co_await handle;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only this flight's creator clears it, and only while it is still the stored one.
    if (prepareClientTask_ && prepareClientTask_->flight == flight) {
        prepareClientTask_.reset();
    }
    // The error is rethrown only after the slot is cleared, so the next call starts a fresh flight
    // instead of joining the failed one.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return prepared;
}

concurrency::Task<void> TranscriptionManager::runPreloadTask(std::weak_ptr<TranscriptionManager> weakManager) {
    auto self = weakManager.lock();
    if (!self) {
        co_return;
    }
    // Failures are swallowed, so preload never throws a preparation error.
    try {
        (void)co_await self->prepareClient();
    } catch (...) {
        // The preparation published its failure as the manager's state and issue (or was cancelled by an unload).
    }
}

concurrency::Task<void> TranscriptionManager::preload() {
    co_await concurrency::hopTo(*environment_.main);
    // Concurrent preloads join the one that is running instead of spawning another.
    if (preloadTask_) {
        const auto running = *preloadTask_;
        co_await running.finished();
        co_return;
    }
    auto handle = scope().spawn(*environment_.main, runPreloadTask(weak_from_this()));
    preloadTask_ = handle;
    co_await handle.finished();
    // Cleared after finishing, so a later preload runs again. It then returns quickly through
    // prepareClient when a client is already set.
    preloadTask_.reset();
}

concurrency::Task<void> TranscriptionManager::unload() {
    co_await concurrency::hopTo(*environment_.main);
    // Before any suspension: a resolution or an endpoint swap in flight sees these and gives up.
    std::optional<concurrency::TaskHandle<std::shared_ptr<TranscriptionClient>>> abandoned;
    // Cancelled and cleared before the first suspension, so a prepareClient call made during the
    // unload starts a new flight rather than joining the abandoned one.
    if (prepareClientTask_) {
        abandoned = prepareClientTask_->handle;
        abandoned->cancel();
        prepareClientTask_.reset();
    }
    // Because of this replacement, a currentCredentialIdentity call that spans the unload returns
    // none.
    endpointSelectorIdentity_ = environment_.dependencies.makeUuid();
    ++endpointCallbackSequence_;
    // A resolution under way may already run a client's keep-alive or a selector it has not handed over yet; it stops
    // them itself as it gives up, so the unload ends only once it has.
    if (abandoned)
        co_await abandoned->finished();
    // The selector is copied and cleared only if it is still the stored one, so a selector
    // installed during stop() survives.
    if (auto selector = endpointSelector_) {
        co_await selector->stop();
        if (endpointSelector_ == selector) {
            endpointSelector_.reset();
        }
    }
    // Only the relay client type has a keep-alive to stop.
    if (auto relay = std::dynamic_pointer_cast<OpenAITranscriptionClient>(client_)) {
        co_await relay->stopKeepAlive();
    }
    client_.reset();
    resolvedBudgetConfiguration_.reset();
    backendBearerToken_.reset();
    backendBearerResolver_.reset();
    // The issue and state are reset last, after every await, so observers never see notLoaded
    // while teardown is still running.
    lastIssue_ = std::nullopt;
    state_ = State::notLoaded();
}

// This does not hop to the main executor itself; feedbackEndpoint, its caller here, already has.
// The selector's active candidate takes precedence over the client's endpoint.
concurrency::Task<std::optional<std::string>> TranscriptionManager::activeBaseURL() {
    if (auto selector = endpointSelector_) {
        const auto active = co_await selector->activeCandidate();
        co_return active.url;
    }
    if (auto relay = std::dynamic_pointer_cast<OpenAITranscriptionClient>(client_)) {
        co_return relay->endpoint();
    }
    co_return std::nullopt;
}

concurrency::Task<std::optional<std::pair<std::string, std::string>>> TranscriptionManager::feedbackEndpoint() {
    co_await concurrency::hopTo(*environment_.main);
    std::string bearer;
    // A resolver takes precedence over the stored token. If it fails, the result is none rather
    // than a fallback to the token.
    if (auto resolver = backendBearerResolver_) {
        bool resolved = false;
        try {
            bearer = co_await resolver->resolve();
            resolved = true;
        } catch (const std::exception& error) {
            logger().error("feedback_endpoint unavailable", {{"reason", "backend_auth"}, {"error", error.what()}});
        }
        if (!resolved) {
            co_return std::nullopt;
        }
    } else if (backendBearerToken_) {
        bearer = *backendBearerToken_;
    }
    // No resolver and no token, or an empty resolved bearer, both give none.
    if (bearer.empty()) {
        co_return std::nullopt;
    }
    const auto base = co_await activeBaseURL();
    if (!base) {
        co_return std::nullopt;
    }
    // The feedback path is joined onto the active base, and a base that cannot form a URL gives
    // none.
    auto url = backendRelayURL(*base, kFeedbackPath);
    if (!url) {
        co_return std::nullopt;
    }
    co_return std::pair{std::move(*url), std::move(bearer)};
}

concurrency::Task<std::optional<std::pair<std::shared_ptr<OpenAITranscriptionClient>, TranscriptionAuthorizationLease>>>
TranscriptionManager::currentCredentialIdentity(std::string expectedNamespace) {
    co_await concurrency::hopTo(*environment_.main);
    (void)co_await prepareClient();
    auto relay = std::dynamic_pointer_cast<OpenAITranscriptionClient>(client_);
    if (!relay || !relay->usesBackendRelay() || !backendBearerToken_) {
        co_return std::nullopt;
    }
    // The identity is captured before the credential await and compared after it, so an unload in
    // between turns the result into none.
    const auto identity = endpointSelectorIdentity_;
    const auto credential = co_await relay->resolveCredentialIdentity();
    if (!credential) {
        co_return std::nullopt;
    }
    TranscriptionAuthorizationLease lease{credential->token, credential->principal};
    // A lease whose token belongs to a different history namespace is turned down rather than
    // returned.
    if (!lease.matchesHistoryNamespace(expectedNamespace, namespaceOfToken().function())) {
        co_return std::nullopt;
    }
    if (identity != endpointSelectorIdentity_) {
        co_return std::nullopt;
    }
    co_return std::pair{std::move(relay), std::move(lease)};
}

concurrency::Task<void> TranscriptionManager::prepareForRecordingSession(TranscriptionModel model) {
    co_await concurrency::hopTo(*environment_.main);
    // Models other than these two need no session preparation and return at once.
    if (model != TranscriptionModel::tavrin && model != TranscriptionModel::ultra) {
        co_return;
    }
    // Not awaited: the session refresh must not hold up the recording.
    (void)scope().spawn(*environment_.main, environment_.dependencies.recordingSessionPreparation());
    // The encoder's libraries load while the user speaks, ahead of this recording's encode on the same queue, rather
    // than at launch (idle memory) or after the release (the first dictation's latency). Later calls cost nothing.
    if (environment_.encoder != nullptr && environment_.encodingQueue) {
        environment_.encodingQueue->async([encoder = environment_.encoder] { encoder->prepare(); });
    }
    if (auto selector = endpointSelector_) {
        // The routing probe runs only on a selector that has already started; otherwise it is
        // skipped.
        if (co_await selector->isStarted()) {
            co_await selector->runRoutingProbe();
        }
    }
}

std::optional<CloudDictationDeadline>
TranscriptionManager::cloudDictationDeadline(TranscriptionModel model, concurrency::ContinuousInstant start) {
    // This is synchronous and not a coroutine, so it must already run on the main executor.
    assertOnMain();
    if (model != TranscriptionModel::tavrin) {
        return std::nullopt;
    }
    std::string relayURL;
    // With a client present, its endpoint decides; a client that does not use the backend relay
    // gives no deadline.
    if (client_) {
        auto relay = std::dynamic_pointer_cast<OpenAITranscriptionClient>(client_);
        if (!relay || !relay->usesBackendRelay()) {
            return std::nullopt;
        }
        relayURL = relay->endpoint();
    } else {
        // The configuration is loaded once and cached until unload. A failed load is logged and
        // not cached, so the next call tries again.
        if (!resolvedBudgetConfiguration_) {
            try {
                resolvedBudgetConfiguration_ = environment_.dependencies.loadConfiguration();
            } catch (const std::exception& error) {
                logger().error("cloud_deadline_configuration_unavailable", {{"error", error.what()}});
                return std::nullopt;
            }
        }
        if (!resolvedBudgetConfiguration_->backendURL) {
            return std::nullopt;
        }
        relayURL = *resolvedBudgetConfiguration_->backendURL;
    }
    // Without a policy store, the default policy applies to every relay URL.
    const auto policy = environment_.policyStore ? environment_.policyStore->policy(relayURL)
                                                 : CloudDictationTimeoutPolicy::defaultPolicy();
    return CloudDictationDeadline::startingAt(start, policy);
}

concurrency::Task<std::pair<std::vector<DictationTechnicalProbe>, std::string>>
TranscriptionManager::technicalProbes() {
    co_await concurrency::hopTo(*environment_.main);
    // The selector is copied so the history stays tied to the selector seen here, even if unload
    // clears the member.
    auto selector = endpointSelector_;
    if (!selector) {
        co_return std::pair{std::vector<DictationTechnicalProbe>{}, std::string("unavailable")};
    }
    const auto history = co_await selector->probeHistory();
    std::vector<DictationTechnicalProbe> probes;
    for (const auto& [label, entries] : history) {
        // Only the last kTechnicalProbesPerLabel entries of each label are kept: with a limit of 5
        // and 8 entries, indices 3...7.
        const auto first = entries.size() > kTechnicalProbesPerLabel ? entries.size() - kTechnicalProbesPerLabel : 0;
        for (auto index = first; index < entries.size(); ++index) {
            probes.push_back(technicalProbeFromHistoryEntry(entries[index], label));
        }
    }
    // The timestamps are fixed-width UTC text, so comparing them as strings orders them in time.
    // The request ID breaks ties and the stable sort keeps the label order for full duplicates.
    std::ranges::stable_sort(probes, [](const DictationTechnicalProbe& a, const DictationTechnicalProbe& b) {
        return std::tie(a.occurredAt, a.requestID) < std::tie(b.occurredAt, b.requestID);
    });
    co_return std::pair{std::move(probes), std::string("current_selector_only")};
}

// An unknown request ID does nothing, so repeated cancels are harmless.
void TranscriptionManager::cancelEarlyCloudCapture(platform::Uuid requestID, EarlyCaptureDiscard discard) {
    assertOnMain();
    const auto found = earlyCloudCaptures_.find(requestID);
    if (found == earlyCloudCaptures_.end()) {
        return;
    }
    auto task = found->second;
    // Erased before cancelling, so anything that runs during the cancel no longer finds this
    // capture in the map.
    earlyCloudCaptures_.erase(found);
    task.cancel();
    (void)scope().spawn(*environment_.main, retireEarlyCloudCapture(std::move(task), requestID, discard,
                                                                    environment_.clientEnvironment.queue));
}

void TranscriptionManager::cancelEarlyCloudCaptures() {
    assertOnMain();
    // The IDs are collected first because cancelEarlyCloudCapture erases from the map, which would
    // break a loop over it.
    std::vector<platform::Uuid> requestIDs;
    for (const auto& [requestID, task] : earlyCloudCaptures_) {
        requestIDs.push_back(requestID);
    }
    for (const auto& requestID : requestIDs) {
        cancelEarlyCloudCapture(requestID, EarlyCaptureDiscard::byCapture);
    }
}

} // namespace orvane
