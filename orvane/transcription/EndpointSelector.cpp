/*
 * Keeps track of which endpoint candidate is active and hands it out to dispatches, holding all
 * state on one serial queue that every public coroutine hops to first. Starting announces the
 * initial endpoint and spawns the first routing pass. Transport failures and path changes demote
 * or settle the routing policy and fall back to the safe default, while a promoted probe switches
 * through setActive, which persists the label with the candidate list version. Diagnostics and
 * telemetry snapshots carry the selector id, the policy generation and the latest probe
 * observation. Stop invalidates the policy and clears tasks, monitor and path state.
 */
#include "orvane/transcription/EndpointSelector.h"

#include "orvane/transcription/EndpointDiagnosticRoute.h"

#include <array>
#include <cmath>

namespace orvane {
namespace {

using Diagnostic = FriendFlowDiagnostic;
using Reason = FriendFlowDiagnostic::Reason;
using ActiveChangeReason = EndpointSelector::ActiveChangeReason;

// Probe observations older than this report no age in telemetry.
constexpr double kLongestProbeAgeMs = 604'800'000; // seven days

// Stable texts of the change reasons; rawValue and activeChangeReasonFromRaw search this table in
// both directions, so each text must stay unique.
constexpr std::array<std::pair<ActiveChangeReason, std::string_view>, 5> kActiveChangeReasonRaw{{
    {ActiveChangeReason::initialResolve, "init"},
    {ActiveChangeReason::backgroundPromotion, "bg_promote"},
    {ActiveChangeReason::transportError, "transport_error"},
    {ActiveChangeReason::networkPathChange, "nw_change"},
    {ActiveChangeReason::persistedRestoreFailed, "persisted_invalid"},
}};

// persistedRestoreFailed has no diagnostic reason of its own and maps to unknown.
Reason switchReasonOf(ActiveChangeReason reason) {
    switch (reason) {
    case ActiveChangeReason::initialResolve:
        return Reason::initialResolve;
    case ActiveChangeReason::backgroundPromotion:
        return Reason::probePassed;
    case ActiveChangeReason::transportError:
        return Reason::directTransportFailed;
    case ActiveChangeReason::networkPathChange:
        return Reason::networkChanged;
    case ActiveChangeReason::persistedRestoreFailed:
        return Reason::unknown;
    }
    return Reason::unknown;
}

// The first match wins when labels repeat; the pointer points into candidates and is valid only
// while that vector is unchanged.
const EndpointCandidate* findCandidate(const std::vector<EndpointCandidate>& candidates, std::string_view label) {
    for (const auto& candidate : candidates) {
        if (candidate.label == label) {
            return &candidate;
        }
    }
    return nullptr;
}

// The safe default wins, otherwise the first candidate in priority order; an empty order gives an
// empty label.
std::string initialLabel(const std::vector<EndpointCandidate>& candidates) {
    if (const auto safeDefault = EndpointCandidate::safeDefault(candidates)) {
        return safeDefault->label;
    }
    const auto ordered = EndpointCandidate::priorityOrder(candidates);
    return ordered.empty() ? std::string() : ordered.front().label;
}

} // namespace

std::string_view rawValue(EndpointSelector::ActiveChangeReason reason) {
    for (const auto& [value, raw] : kActiveChangeReasonRaw) {
        if (value == reason) {
            return raw;
        }
    }
    // A reason missing from the table gives empty text.
    return {};
}

std::optional<EndpointSelector::ActiveChangeReason> activeChangeReasonFromRaw(std::string_view raw) {
    for (const auto& [value, text] : kActiveChangeReasonRaw) {
        if (text == raw) {
            return value;
        }
    }
    return std::nullopt;
}

// Both keys are built as "<prefix>.<suffix>". Write and forget log each failed step separately and
// still run the other step; the lambdas share defaults by shared pointer, so the store outlives
// the caller's handle.
EndpointSelector::Persistence EndpointSelector::Persistence::channelDefaults(std::shared_ptr<ChannelDefaults> defaults,
                                                                             std::string keyPrefix,
                                                                             platform::Logger logger) {
    const std::string labelKey = keyPrefix + "." + std::string(kLastGoodLabelSuffix);
    const std::string versionKey = keyPrefix + "." + std::string(kLastGoodListVersionSuffix);
    auto report = [logger](const std::expected<void, platform::PreferencesError>& outcome, std::string_view step) {
        if (!outcome) {
            logger.error("endpoint_selector_persist_failed",
                         {{"step", step, platform::Privacy::publicValue}, {"error", outcome.error().message()}});
        }
    };
    Persistence persistence;
    persistence.read = [defaults, labelKey, versionKey] {
        return std::pair{defaults->string(labelKey), defaults->string(versionKey)};
    };
    persistence.write = [defaults, labelKey, versionKey, report](const std::string& label, const std::string& version) {
        report(defaults->set(labelKey, label), "write_label");
        report(defaults->set(versionKey, version), "write_version");
    };
    persistence.forget = [defaults, labelKey, versionKey, report] {
        report(defaults->remove(labelKey), "forget_label");
        report(defaults->remove(versionKey), "forget_version");
    };
    return persistence;
}

std::shared_ptr<EndpointSelector> EndpointSelector::make(std::shared_ptr<concurrency::SerialQueue> queue,
                                                         concurrency::ServiceScope& scope, concurrency::Clocks& clocks,
                                                         platform::Logger logger, Configuration configuration) {
    // An empty list is rejected here because activeCandidateNow falls back to candidates.front().
    if (configuration.candidates.empty()) {
        throw EndpointSelectorConfigurationError("the endpoint selector needs at least one candidate");
    }
    return std::shared_ptr<EndpointSelector>(
        new EndpointSelector(std::move(queue), scope, clocks, std::move(logger), std::move(configuration)));
}

// clockOrigin_ is captured at construction, so routingNow counts seconds since the selector was
// made; the selector id is drawn once and repeats in every diagnostic and snapshot.
EndpointSelector::EndpointSelector(std::shared_ptr<concurrency::SerialQueue> queue, concurrency::ServiceScope& scope,
                                   concurrency::Clocks& clocks, platform::Logger logger, Configuration configuration)
    : queue_(std::move(queue)), scope_(scope), clocks_(clocks), logger_(std::move(logger)),
      config_(std::move(configuration)),
      diagnosticSelectorID_(config_.makeUuid ? config_.makeUuid() : platform::Uuid{}),
      clockOrigin_(clocks.continuousNow()), activeLabel_(initialLabel(config_.candidates)) {}

// Cancels outstanding tasks and the path monitor directly, without hopping to the queue.
EndpointSelector::~EndpointSelector() {
    activeRequestTask_.cancel();
    probeTask_.cancel();
    pendingPathDebounceTask_.cancel();
    if (pathMonitor_) {
        pathMonitor_->cancel();
    }
}

double EndpointSelector::routingNow() const {
    return std::chrono::duration<double>(clocks_.continuousNow() - clockOrigin_).count();
}

double EndpointSelector::uptimeSeconds() const {
    return std::chrono::duration<double>(clocks_.uptime().time_since_epoch()).count();
}

// An active label not found among the candidates falls back to the first candidate.
const EndpointCandidate& EndpointSelector::activeCandidateNow() const {
    if (const auto* candidate = findCandidate(config_.candidates, activeLabel_)) {
        return *candidate;
    }
    return config_.candidates.front();
}

// When nothing blocks routing, the dispatch reason is unknown.
Reason EndpointSelector::dispatchReasonNow() const {
    return routingPolicy_.blockingReason(routingNow()).value_or(Reason::unknown);
}

FriendFlowDiagnostic EndpointSelector::baseDiagnostic(Diagnostic::Stage stage, Diagnostic::Route route,
                                                      Diagnostic::Outcome outcome, Reason reason,
                                                      std::uint64_t revision) const {
    Diagnostic diagnostic;
    diagnostic.stage = stage;
    diagnostic.route = route;
    diagnostic.outcome = outcome;
    diagnostic.reason = reason;
    diagnostic.revision = revision;
    diagnostic.selectorID = diagnosticSelectorID_;
    // Uptime in whole milliseconds, with negative values or NaN giving 0; e.g. 12.3456 s gives
    // 12345.
    const double uptimeMs = std::trunc(uptimeSeconds() * 1000);
    diagnostic.observedUptimeMS = uptimeMs > 0 ? static_cast<std::uint64_t>(uptimeMs) : 0;
    return diagnostic;
}

// Without a diagnostic sink, diagnostics are dropped.
void EndpointSelector::emit(FriendFlowDiagnostic diagnostic) const {
    if (config_.diagnostic) {
        config_.diagnostic(diagnostic);
    }
}

RoutingTelemetrySnapshot EndpointSelector::telemetrySnapshotNow() const {
    RoutingTelemetrySnapshot snapshot;
    snapshot.selectorID = diagnosticSelectorID_;
    snapshot.networkGeneration = networkObservationGeneration_;
    snapshot.routingRevision = routingPolicy_.generation;
    snapshot.pathKind = observedPathKind_;
    snapshot.pathSatisfied = observedPathSatisfied_;
    snapshot.dispatchReason = std::string(rawValue(dispatchReasonNow()));
    if (const auto& observation = latestProbeObservation_) {
        snapshot.probeID = observation->id;
        snapshot.probeOutcome = observation->outcome;
        snapshot.probeReason = observation->reason;
        // Age runs from the observation's uptime to now: a negative age gives 0, and one that is
        // non-finite or over seven days gives none; e.g. observed at 100.0 s and read at 100.25 s
        // gives 250.
        const double ageMs = (uptimeSeconds() - observation->observedAt) * 1000;
        if (ageMs < 0) {
            snapshot.probeAgeMS = 0;
        } else if (std::isfinite(ageMs) && ageMs <= kLongestProbeAgeMs) {
            snapshot.probeAgeMS = static_cast<std::int64_t>(std::trunc(ageMs));
        }
        snapshot.probeDurationMS = observation->durationMS;
        snapshot.probeStatus = observation->status;
        snapshot.probeApplied = observation->applied;
        // Tells whether the probe belongs to the routing generation now in force.
        snapshot.probeCurrentRevision = observation->revision == routingPolicy_.generation;
    }
    return snapshot;
}

concurrency::Task<void> EndpointSelector::start(bool notifyInitialActive, bool monitorNetworkPath) {
    co_await concurrency::hopTo(*queue_);
    // A second start while running does nothing.
    if (started_) {
        co_return;
    }
    started_ = true;
    if (notifyInitialActive && config_.onActiveChanged) {
        const EndpointCandidate active = activeCandidateNow();
        co_await config_.onActiveChanged(active.url, activeLabel_, ActiveChangeReason::initialResolve);
        // The await releases the queue, so stop may run during the announcement.
        if (!started_) {
            co_return; // stopped while the announcement ran: start nothing more
        }
    }
    logger_.info("endpoint_selector_started",
                 {{"active", activeLabel_}, {"candidates", static_cast<long>(config_.candidates.size())}});
    // Kept in probeTask_ so stop and the destructor can cancel the first routing pass.
    probeTask_ = scope_.spawnWeak(weak_from_this(), *queue_,
                                  [](std::shared_ptr<EndpointSelector> self) { return self->runRoutingProbe(); });
    if (monitorNetworkPath) {
        startPathMonitor();
    }
}

concurrency::Task<void> EndpointSelector::stop() {
    co_await concurrency::hopTo(*queue_);
    // started_ drops first, so passes resuming after their awaits see the stop and end.
    started_ = false;
    routingPolicy_.invalidate();
    activeRequestTask_.cancel();
    activeRequestTask_ = {};
    probeTask_.cancel();
    probeTask_ = {};
    if (pathMonitor_) {
        pathMonitor_->cancel();
        pathMonitor_.reset();
    }
    lastPathSignature_.reset();
    pendingPathDebounceTask_.cancel();
    pendingPathDebounceTask_ = {};
    pendingPathSignature_.reset();
}

concurrency::Task<EndpointSelector::DispatchRoute>
EndpointSelector::dispatchRoute(std::optional<platform::Uuid> requestID) {
    co_await concurrency::hopTo(*queue_);
    // Each dispatch emits a pending diagnostic carrying the reason the policy currently blocks
    // routing, if any.
    auto diagnostic = baseDiagnostic(Diagnostic::Stage::recognitionRouteDispatch, endpointDiagnosticRoute(activeLabel_),
                                     Diagnostic::Outcome::pending, dispatchReasonNow(), routingPolicy_.generation);
    diagnostic.operationID = requestID;
    diagnostic.requestID = requestID;
    emit(diagnostic);
    DispatchRoute route;
    route.url = activeCandidateNow().url;
    route.label = activeLabel_;
    // The generation lets reportTransportResult ignore failures of routes handed out before the
    // routing state last changed.
    route.generation = routingPolicy_.generation;
    const auto* candidate = findCandidate(config_.candidates, activeLabel_);
    // A route is direct only if its label is found and that candidate cannot serve as a safe
    // default.
    route.isDirect = candidate && !candidate->canBeSafeDefault;
    route.routingSnapshot = telemetrySnapshotNow();
    co_return route;
}

concurrency::Task<RoutingTelemetrySnapshot> EndpointSelector::routingTelemetrySnapshot() {
    co_await concurrency::hopTo(*queue_);
    co_return telemetrySnapshotNow();
}

concurrency::Task<std::optional<std::string>> EndpointSelector::managedFallbackURL() {
    co_await concurrency::hopTo(*queue_);
    const auto proxy = EndpointCandidate::managedProxy(config_.candidates);
    co_return proxy ? std::optional(proxy->url) : std::nullopt;
}

concurrency::Task<std::optional<EndpointSelector::DeliveryFallback>>
EndpointSelector::deliveryFallback(std::string routeURL) {
    co_await concurrency::hopTo(*queue_);
    const auto proxy = EndpointCandidate::managedProxy(config_.candidates);
    // The managed proxy is preferred when its URL differs from the failed route's, then the direct
    // candidate; the flag tells which one was chosen. When both share the route URL there is no
    // fallback.
    if (proxy && proxy->url != routeURL) {
        co_return DeliveryFallback{proxy->url, proxy->label, true};
    }
    const auto direct = EndpointCandidate::directCandidate(config_.candidates);
    if (direct && direct->url != routeURL) {
        co_return DeliveryFallback{direct->url, direct->label, false};
    }
    co_return std::nullopt;
}

concurrency::Task<void> EndpointSelector::reportTransportResult(ActiveChangeReason reason,
                                                                std::optional<std::uint64_t> generation) {
    co_await concurrency::hopTo(*queue_);
    // A path change only starts settling and never demotes; other reasons demote when no
    // generation is given or it matches the current one, e.g. a route from generation 3 reported
    // after the policy moved to 4 is ignored.
    if (reason == ActiveChangeReason::networkPathChange) {
        routingPolicy_.beginSettling();
    } else {
        if (generation && *generation != routingPolicy_.generation) {
            co_return; // about a route handed out before the routing state last changed
        }
        routingPolicy_.demote(routingNow());
    }
    co_await fallBackToSafeDefault(reason, std::nullopt);
}

concurrency::Task<void> EndpointSelector::fallBackToSafeDefault(ActiveChangeReason reason,
                                                                std::optional<Reason> diagnosticReason) {
    co_await concurrency::hopTo(*queue_);
    const auto safeDefault = EndpointCandidate::safeDefault(config_.candidates);
    if (!safeDefault) {
        co_return;
    }
    // Persistence is forgotten even when the label stays the same.
    const bool unchanged = safeDefault->label == activeLabel_;
    activeLabel_ = safeDefault->label;
    if (config_.persistence.forget) {
        config_.persistence.forget();
    }
    emit(baseDiagnostic(Diagnostic::Stage::recognitionRouteSwitch, endpointDiagnosticRoute(safeDefault->label),
                        unchanged ? Diagnostic::Outcome::skipped : Diagnostic::Outcome::succeeded,
                        diagnosticReason.value_or(switchReasonOf(reason)), routingPolicy_.generation));
    // A network change always reaches the manager, which renews its client's connections even on the same endpoint.
    if (unchanged && reason != ActiveChangeReason::networkPathChange) {
        co_return;
    }
    if (config_.onActiveChanged) {
        co_await config_.onActiveChanged(safeDefault->url, safeDefault->label, reason);
    }
}

concurrency::Task<void> EndpointSelector::setActive(std::string label, ActiveChangeReason reason,
                                                    std::optional<platform::Uuid> operationID) {
    co_await concurrency::hopTo(*queue_);
    const auto* found = findCandidate(config_.candidates, label);
    // Unknown labels are ignored, with no diagnostic.
    if (!found) {
        co_return;
    }
    const EndpointCandidate candidate = *found;
    // The label changes before the awaits, so dispatches made during onActiveChanged already get
    // the new endpoint.
    const std::string previous = std::exchange(activeLabel_, label);
    auto diagnostic = baseDiagnostic(
        Diagnostic::Stage::recognitionRouteSwitch, endpointDiagnosticRoute(label), Diagnostic::Outcome::succeeded,
        reason == ActiveChangeReason::backgroundPromotion ? Reason::probePassed : Reason::unknown,
        routingPolicy_.generation);
    diagnostic.operationID = operationID;
    emit(diagnostic);
    if (config_.persistence.write) {
        config_.persistence.write(label, EndpointCandidate::candidateListVersion(config_.candidates));
    }
    logger_.info("pipeline_endpoint_selected", {{"was", previous}, {"now", label}, {"reason", rawValue(reason)}});
    if (config_.onActiveChanged) {
        co_await config_.onActiveChanged(candidate.url, candidate.label, reason);
    }
}

concurrency::Task<void> EndpointSelector::refreshRoutingAuthorization() {
    co_await concurrency::hopTo(*queue_);
    // Without an authorization source, or when stopped, there is nothing to refresh.
    if (!started_ || !config_.authorizationSnapshot) {
        co_return;
    }
    const RoutingAuthorizationSnapshot snapshot = co_await config_.authorizationSnapshot();
    co_await concurrency::hopTo(*queue_);
    // A new generation, or none seen yet, reruns the routing pass; with the same generation, only
    // a change in usability reruns it.
    if (!observedAuthorizationGeneration_ || *observedAuthorizationGeneration_ != snapshot.generation) {
        co_await runRoutingProbe();
        co_return;
    }
    if (observedAuthorizationUsable_ && *observedAuthorizationUsable_ == snapshot.isUsable()) {
        co_return;
    }
    co_await runRoutingProbe();
}

concurrency::Task<EndpointCandidate> EndpointSelector::activeCandidate() {
    co_await concurrency::hopTo(*queue_);
    co_return activeCandidateNow();
}

concurrency::Task<std::string> EndpointSelector::activeLabel() {
    co_await concurrency::hopTo(*queue_);
    co_return activeLabel_;
}

concurrency::Task<bool> EndpointSelector::isStarted() {
    co_await concurrency::hopTo(*queue_);
    co_return started_;
}

// Returns a copy taken on the queue, so callers never share the live history.
concurrency::Task<EndpointSelector::ProbeHistory> EndpointSelector::probeHistory() {
    co_await concurrency::hopTo(*queue_);
    co_return probeHistory_;
}

concurrency::Task<DirectPreferredRoutingPolicy> EndpointSelector::routingPolicy() {
    co_await concurrency::hopTo(*queue_);
    co_return routingPolicy_;
}

concurrency::Task<std::optional<EndpointSelector::ProbeObservation>> EndpointSelector::latestProbeObservation() {
    co_await concurrency::hopTo(*queue_);
    co_return latestProbeObservation_;
}

} // namespace orvane
