/*
 * Runs a routing pass: reads the current authorization, resets routing when it changed, then
 * probes the direct candidate under a deadline and lets the routing policy decide whether the
 * result applies. Each pass emits diagnostics for the authorization decision, the probe start and
 * end, and the final decision, and keeps the latest probe observation for telemetry. After each
 * await the pass hops back to the selector's queue and rechecks started_, cancellation and the
 * authorization generation, since another pass, a refresh or a stop may have run in between. An
 * applied, passed probe promotes the direct endpoint.
 */
#include "orvane/transcription/EndpointSelector.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "concurrency/TaskGroup.h"
#include "orvane/diagnostics/evidence/ElapsedUptime.h"
#include "orvane/transcription/EndpointDiagnosticRoute.h"

namespace orvane {
namespace {

using Diagnostic = FriendFlowDiagnostic;
using Reason = FriendFlowDiagnostic::Reason;
using RoutingProbeOutcome = DirectPreferredRoutingPolicy::ProbeOutcome;

constexpr int kAuthenticationFailureStatus = 401;

// Probe errors made without a request: the server was never reached, so the probe has no duration.
bool neverReachedServer(const std::optional<std::string>& error) {
    // probe sets these labels before any request is sent, so a measured duration would cover
    // nothing sent to the server.
    return error == "invalid_probe_url" || error == "no_bearer_skip" || error == "acceptance_policy_denied";
}

RoutingProbeOutcome classify(const EndpointProbeResult& result) {
    // Authentication is checked first: a missing token or a 401 counts as authenticationFailed,
    // even though the missing-token result is marked cancelled.
    if (result.error == "no_bearer_skip" || result.httpStatus == kAuthenticationFailureStatus) {
        return RoutingProbeOutcome::authenticationFailed;
    }
    // Cancellation of the running pass also counts, even when the result itself succeeded.
    if (result.cancelled || concurrency::isCancelled()) {
        return RoutingProbeOutcome::cancelled;
    }
    if (result.success) {
        return RoutingProbeOutcome::passed;
    }
    // A failure that carries a status is an HTTP failure; one without a status, such as a
    // deadline, a network error or http_-1, is a transport failure.
    return result.httpStatus ? RoutingProbeOutcome::httpFailed : RoutingProbeOutcome::transportFailed;
}

struct ProbeWords {
    Diagnostic::Outcome outcome;
    Reason reason;
};

// The three pre-request labels are checked before the outcome, so they report skipped whatever
// classify decided; e.g. no_bearer_skip gives skipped/authUnavailable, not failed/authentication.
ProbeWords wordsFor(const EndpointProbeResult& result, RoutingProbeOutcome outcome) {
    if (result.error == "no_bearer_skip") {
        return {Diagnostic::Outcome::skipped, Reason::authUnavailable};
    }
    if (result.error == "acceptance_policy_denied") {
        return {Diagnostic::Outcome::skipped, Reason::denied};
    }
    if (result.error == "invalid_probe_url") {
        return {Diagnostic::Outcome::skipped, Reason::unavailable};
    }
    switch (outcome) {
    case RoutingProbeOutcome::passed:
        return {Diagnostic::Outcome::succeeded, Reason::probePassed};
    case RoutingProbeOutcome::transportFailed:
        // Only the deadline child's label gives Reason::deadline; every other transport failure is
        // reported as transport.
        return {Diagnostic::Outcome::failed, result.error == "deadline" ? Reason::deadline : Reason::transport};
    case RoutingProbeOutcome::httpFailed:
        return {Diagnostic::Outcome::failed, Reason::invalidResponse};
    case RoutingProbeOutcome::authenticationFailed:
        return {Diagnostic::Outcome::failed, Reason::authentication};
    case RoutingProbeOutcome::cancelled:
        return {Diagnostic::Outcome::cancelled, Reason::cancelled};
    }
    // Reached only for an outcome value outside the listed cases.
    return {Diagnostic::Outcome::unknown, Reason::unknown};
}

// Keeps the selector alive while its probe runs, even when the routing pass that started it is gone.
concurrency::Task<EndpointProbeResult> probeKeepingSelector(std::shared_ptr<EndpointSelector> selector,
                                                            EndpointCandidate candidate,
                                                            std::optional<std::string> token, platform::Uuid probeID) {
    // The shared pointer is a coroutine parameter, so it lives in the coroutine frame until the
    // probe completes.
    co_return co_await selector->probeWithDeadline(std::move(candidate), std::move(token), probeID);
}

} // namespace

concurrency::Task<RoutingAuthorizationSnapshot> EndpointSelector::currentAuthorization() {
    // A configured snapshot source takes precedence; otherwise the static token is used only when
    // no bearer resolver is set, and the other snapshot fields keep their defaults.
    if (config_.authorizationSnapshot) {
        co_return co_await config_.authorizationSnapshot();
    }
    RoutingAuthorizationSnapshot snapshot;
    if (!config_.bearerResolver && !config_.bearerToken.empty()) {
        snapshot.token = config_.bearerToken;
    }
    co_return snapshot;
}

concurrency::Task<EndpointProbeResult> EndpointSelector::probeChild(EndpointCandidate candidate, std::string token,
                                                                    platform::Uuid probeID) {
    co_return co_await probe(std::move(candidate), std::move(token), probeID);
}

// Sleeps for the whole probe budget; if cancelled during the sleep it yields a cancelled result
// with zero latency.
concurrency::Task<EndpointProbeResult> EndpointSelector::deadlineChild() {
    try {
        co_await concurrency::sleepFor(std::chrono::milliseconds(config_.probeBudgetMs));
    } catch (const concurrency::CancellationError&) {
        co_return EndpointProbeResult{false, 0, std::nullopt, "cancelled", true};
    }
    // Otherwise it yields the deadline label with the full budget as latency, which wordsFor
    // reports as Reason::deadline.
    co_return EndpointProbeResult{false, static_cast<double>(config_.probeBudgetMs), std::nullopt, "deadline", false};
}

concurrency::Task<EndpointProbeResult> EndpointSelector::probeWithDeadline(EndpointCandidate candidate,
                                                                           std::optional<std::string> token,
                                                                           platform::Uuid probeID) {
    co_await concurrency::hopTo(*queue_);
    std::vector<concurrency::Task<EndpointProbeResult>> children;
    // An absent token becomes empty text, which probe turns into no_bearer_skip.
    children.push_back(probeChild(std::move(candidate), token.value_or(""), probeID));
    children.push_back(deadlineChild());
    co_return co_await concurrency::race<EndpointProbeResult>(std::move(children));
}

concurrency::Task<void> EndpointSelector::runRoutingProbe() {
    co_await concurrency::hopTo(*queue_);
    const RoutingAuthorizationSnapshot snapshot = co_await currentAuthorization();
    // Returns to the selector's queue after the snapshot await before any state is read.
    co_await concurrency::hopTo(*queue_);
    // A snapshot whose generation is lower than the one already acted on is ignored; an equal
    // generation continues.
    if (!started_ || concurrency::isCancelled() ||
        (observedAuthorizationGeneration_ && *observedAuthorizationGeneration_ > snapshot.generation)) {
        co_return; // stopped, cancelled, or an authorization older than the one already acted on
    }
    const bool usable = snapshot.isUsable();
    std::optional<Reason> change;
    if (!observedAuthorizationGeneration_) {
        // The first pass always resets routing; later passes do so only when the generation or
        // usability changed, e.g. the same generation with usable turning false gives
        // authUnavailable.
        change = Reason::initialResolve;
    } else if (*observedAuthorizationGeneration_ != snapshot.generation || observedAuthorizationUsable_ != usable) {
        change = usable ? Reason::authorizationChanged : Reason::authUnavailable;
    }
    if (change) {
        observedAuthorizationGeneration_ = snapshot.generation;
        observedAuthorizationUsable_ = usable;
        // Cancels the probe request of an earlier pass before the policy is reset for the new
        // authorization.
        activeRequestTask_.cancel();
        routingPolicy_.resetForAuthorization(usable);
        emit(baseDiagnostic(Diagnostic::Stage::recognitionRouteDecision, endpointDiagnosticRoute(activeLabel_),
                            Diagnostic::Outcome::pending, *change, routingPolicy_.generation));
        // The switch reason stays initialResolve while *change is passed as the diagnostic reason,
        // so the switch diagnostic names the authorization change.
        co_await fallBackToSafeDefault(ActiveChangeReason::initialResolve, *change);
    }
    // Another routing pass, a refresh or a stop may have run during the awaits.
    if (!started_ || concurrency::isCancelled() || observedAuthorizationGeneration_ != snapshot.generation ||
        observedAuthorizationUsable_ != usable) {
        co_return;
    }
    // Without a direct candidate there is nothing to probe, so the pass ends with no probe
    // diagnostics.
    const auto direct = EndpointCandidate::directCandidate(config_.candidates);
    if (!direct) {
        co_return;
    }
    const double now = routingNow();
    // The blocking reason is read before beginProbe and names why the probe was skipped when
    // beginProbe refuses; no reason gives unknown.
    const auto blocking = routingPolicy_.blockingReason(now);
    const auto stamp = routingPolicy_.beginProbe(now);
    const auto directRoute = endpointDiagnosticRoute(direct->label);
    if (!stamp) {
        emit(baseDiagnostic(Diagnostic::Stage::recognitionRouteProbe, directRoute, Diagnostic::Outcome::skipped,
                            blocking.value_or(Reason::unknown), routingPolicy_.generation));
        co_return;
    }

    // Without a UUID factory the probe gets the default UUID, which the observation check below
    // compares against.
    const platform::Uuid probeID = config_.makeUuid ? config_.makeUuid() : platform::Uuid{};
    const double startUptime = uptimeSeconds();
    // The start observation holds the probe generation and start uptime with no duration, status
    // or applied flag, so telemetry shows started/none until the end.
    latestProbeObservation_ = ProbeObservation{probeID, stamp->generation, startUptime,  "started",
                                               "none",  std::nullopt,      std::nullopt, std::nullopt};
    auto started = baseDiagnostic(Diagnostic::Stage::recognitionRouteProbe, directRoute, Diagnostic::Outcome::started,
                                  Reason::none, stamp->generation);
    started.operationID = probeID;
    emit(started);

    // Spawned in the service scope with a strong selector reference so the probe can finish even
    // if this pass goes away; kept in activeRequestTask_ so an authorization change or stop can
    // cancel it.
    auto task = scope_.spawn(*queue_, probeKeepingSelector(shared_from_this(), *direct, snapshot.token, probeID));
    activeRequestTask_ = task;
    co_await task.finished();
    co_await concurrency::hopTo(*queue_);
    // A task that failed is treated like a cancelled probe.
    ProbeResult result{false, 0, std::nullopt, "cancelled", true};
    if (!task.failed()) {
        result = task.get();
    }

    const RoutingProbeOutcome outcome = classify(result);
    const ProbeWords words = wordsFor(result, outcome);
    const bool reachedServer = !neverReachedServer(result.error);
    // Results made before any request report no duration.
    const auto elapsedMs = reachedServer ? elapsedUptimeMilliseconds(clocks_, startUptime) : std::nullopt;
    auto finished = baseDiagnostic(Diagnostic::Stage::recognitionRouteProbe, directRoute, words.outcome, words.reason,
                                   stamp->generation);
    finished.operationID = probeID;
    finished.durationMS = elapsedMs;
    emit(finished);

    // The policy decides whether this stamp still counts; a false result means the probe was
    // superseded.
    const bool applied = routingPolicy_.completeProbe(*stamp, outcome, routingNow());
    // The observation is replaced only if no newer probe started in the meantime, checked by id.
    if (latestProbeObservation_ && latestProbeObservation_->id == probeID) {
        std::optional<std::int64_t> durationMS;
        // A duration above kLongestObservedProbeMs is left out of the observation, while the
        // finished diagnostic keeps it.
        if (elapsedMs && *elapsedMs <= static_cast<std::uint64_t>(kLongestObservedProbeMs)) {
            durationMS = static_cast<std::int64_t>(*elapsedMs);
        }
        latestProbeObservation_ = ProbeObservation{probeID,
                                                   stamp->generation,
                                                   uptimeSeconds(),
                                                   std::string(rawValue(words.outcome)),
                                                   std::string(rawValue(words.reason)),
                                                   durationMS,
                                                   result.httpStatus,
                                                   applied};
    }
    auto decision = baseDiagnostic(Diagnostic::Stage::recognitionRouteDecision, directRoute,
                                   applied ? Diagnostic::Outcome::succeeded : Diagnostic::Outcome::skipped,
                                   applied ? words.reason : Reason::superseded, stamp->generation);
    decision.operationID = probeID;
    emit(decision);

    if (!applied) {
        co_return; // superseded: nothing recorded, nothing promoted
    }
    // The applied probe is done, so there is nothing left for a later change to cancel.
    activeRequestTask_ = {};
    // Cancelled results stay out of history; both failures and successes are kept.
    if (!result.cancelled) {
        appendProbeHistory(*direct, result, probeID);
    }
    // Promotion needs a success and a pass that is not cancelled; setActive persists the label and
    // notifies onActiveChanged.
    if (result.success && !concurrency::isCancelled()) {
        co_await setActive(direct->label, ActiveChangeReason::backgroundPromotion, probeID);
    }
}

} // namespace orvane
