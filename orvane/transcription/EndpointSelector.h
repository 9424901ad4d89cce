#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Error.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Task.h"
#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"
#include "orvane/foundation/BackendBearerResolving.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/foundation/EndpointCandidate.h"
#include "orvane/records/DictationTelemetry.h"
#include "orvane/transcription/DirectPreferredRoutingPolicy.h"
#include "orvane/transcription/EndpointProbeRecords.h"
#include "platform/Log.h"
#include "platform/network/HttpSession.h"
#include "platform/network/NetworkPathMonitor.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// A selector cannot be built without candidates: it always needs an active one.
class EndpointSelectorConfigurationError : public Error {
public:
    using Error::Error;
};

// Decides which endpoint candidate the next transcription upload goes to. It starts on the safe default (the managed
// proxy), probes the direct server in the background and promotes it once a probe passes; a transport failure, a new
// network path or a change of the routing authorization sends it back to the safe default. Every change of the active
// endpoint is announced through `onActiveChanged`.
//
// An actor: all state lives on its serial queue and every operation hops there. Operations suspend (the announcement,
// the probe, the authorization provider) and other operations run in between, so each step reads the state afresh
// after an await, and the routing policy's generations and stamps decide whether a late probe result still counts.
// Tasks it starts hold it weakly and run in its owner's scope, whose stop cancels and awaits them. Make it with `make`;
// drop it after `stop`.
class EndpointSelector : public std::enable_shared_from_this<EndpointSelector> {
public:
    using ProbeResult = EndpointProbeResult;
    using ProbeHistoryEntry = EndpointProbeHistoryEntry;
    using ProbeObservation = EndpointProbeObservation;
    using ProbeHistory = std::map<std::string, std::vector<ProbeHistoryEntry>>;

    enum class ActiveChangeReason {
        initialResolve,
        backgroundPromotion,
        transportError,
        networkPathChange,
        persistedRestoreFailed
    };

    // The route of one upload: the active candidate's URL and label, the routing generation to hand back with a
    // transport failure, whether it goes to the direct server, and the routing facts for its telemetry.
    struct DispatchRoute {
        std::string url;
        std::string label;
        std::uint64_t generation = 0;
        bool isDirect = false;
        RoutingTelemetrySnapshot routingSnapshot;
    };

    // A delivery's second address and the candidate's label.
    struct DeliveryFallback {
        std::string url;
        std::string label;
        // The managed proxy: a delivery that lands there tells the selector its route failed.
        bool isManagedProxy = false;

        friend bool operator==(const DeliveryFallback&, const DeliveryFallback&) = default;
    };

    // Where the label of the last endpoint made active is remembered. The selector writes and forgets it but never
    // reads it back: it always starts from the list.
    struct Persistence {
        std::function<std::pair<std::optional<std::string>, std::optional<std::string>>()> read;
        std::function<void(const std::string& label, const std::string& version)> write;
        std::function<void()> forget;

        // Under "<prefix>.EndpointSelector.lastGoodLabel" and "<prefix>.EndpointSelector.lastGoodListVersion" in the
        // channel defaults. A write that cannot be made durable is logged; the selector carries on.
        static Persistence channelDefaults(std::shared_ptr<ChannelDefaults> defaults, std::string keyPrefix,
                                           platform::Logger logger);
    };

    struct Configuration {
        std::vector<EndpointCandidate> candidates; // at least two
        std::string bearerToken;                   // static token of probes, used when there is no resolver
        std::shared_ptr<BackendBearerResolving> bearerResolver;
        std::function<concurrency::Task<RoutingAuthorizationSnapshot>()> authorizationSnapshot;
        std::function<concurrency::Task<void>(std::string url, std::string label, ActiveChangeReason reason)>
            onActiveChanged;
        // Handed each diagnostic synchronously; it must not block (the application's sink records it later on
        // the main thread).
        std::function<void(const FriendFlowDiagnostic&)> diagnostic;
        Persistence persistence;
        // Whether the acceptance policy lets a probe request go out.
        std::function<bool(const platform::HttpRequest&)> acceptancePolicyAllows;
        std::function<platform::Uuid()> makeUuid;
        std::shared_ptr<platform::HttpSession> session; // carries probes only
        std::shared_ptr<platform::NetworkPathMonitorFactory> pathMonitors;
        std::int64_t probeBodySize = 98'304;
        std::int64_t probeBudgetMs = 2000;
        // The transport's cap on one probe request; a reply later than the budget fails even when it comes in time.
        concurrency::Duration probeRequestTimeout = std::chrono::seconds(2);
        concurrency::Duration pathDebounce = std::chrono::milliseconds(1500);
        std::size_t probeHistoryCapacity = 20;
    };

    static constexpr std::string_view kLastGoodLabelSuffix = "EndpointSelector.lastGoodLabel";
    static constexpr std::string_view kLastGoodListVersionSuffix = "EndpointSelector.lastGoodListVersion";
    static constexpr std::uint8_t kProbeBodyByte = 0x78;
    static constexpr std::int64_t kLongestObservedProbeMs = 120'000;

    // The logger is the "cloud" category's. Throws EndpointSelectorConfigurationError for an empty candidate list.
    static std::shared_ptr<EndpointSelector> make(std::shared_ptr<concurrency::SerialQueue> queue,
                                                  concurrency::ServiceScope& scope, concurrency::Clocks& clocks,
                                                  platform::Logger logger, Configuration configuration);
    ~EndpointSelector();

    // Once: announces the initial endpoint when asked, starts the first routing pass and watches the network path.
    concurrency::Task<void> start(bool notifyInitialActive, bool monitorNetworkPath);
    // Invalidates the routing state and cancels the routing pass, the probe in flight, the path monitor and the
    // debounce. The active label, probe history and network facts survive.
    concurrency::Task<void> stop();

    // Never suspends on the queue; records a route dispatch diagnostic.
    concurrency::Task<DispatchRoute> dispatchRoute(std::optional<platform::Uuid> requestID);
    concurrency::Task<RoutingTelemetrySnapshot> routingTelemetrySnapshot();
    // The managed proxy's URL whatever is active; none without a "cloud-run" candidate that may be the safe default.
    concurrency::Task<std::optional<std::string>> managedFallbackURL();
    // The other address a delivery sent to `routeURL` tries when that one does not take the dictation: the managed
    // proxy, or, when the route is the proxy itself (the direct endpoint was demoted), the direct candidate, which
    // may well have recovered. None when the list offers no other address.
    concurrency::Task<std::optional<DeliveryFallback>> deliveryFallback(std::string routeURL);

    concurrency::Task<void> reportTransportResult(ActiveChangeReason reason, std::optional<std::uint64_t> generation);
    concurrency::Task<void> refreshRoutingAuthorization();
    // The routing pass: notices authorization changes, probes the direct candidate when the policy allows and
    // promotes it when the probe passes within the deadline.
    concurrency::Task<void> runRoutingProbe();

    concurrency::Task<void> handlePathUpdate(platform::NetworkPath path);
    concurrency::Task<void> schedulePathDebounce(std::string signature);
    concurrency::Task<void> applyPathChange(std::string signature);
    concurrency::Task<void> fallBackToSafeDefault(ActiveChangeReason reason,
                                                  std::optional<FriendFlowDiagnostic::Reason> diagnosticReason);
    concurrency::Task<void> setActive(std::string label, ActiveChangeReason reason,
                                      std::optional<platform::Uuid> operationID);

    // One probe upload of `candidate`; every failure is a result. Honours cancellation of the calling task.
    concurrency::Task<ProbeResult> probe(EndpointCandidate candidate, std::string bearerToken,
                                         platform::Uuid requestID);
    // Appends the result to the candidate's history (the oldest entries beyond the capacity drop out).
    concurrency::Task<void> recordProbe(EndpointCandidate candidate, ProbeResult result, platform::Uuid requestID);
    concurrency::Task<ProbeResult> probeWithDeadline(EndpointCandidate candidate, std::optional<std::string> token,
                                                     platform::Uuid probeID);

    // Readers for the manager, technical reports and tests.
    concurrency::Task<EndpointCandidate> activeCandidate();
    concurrency::Task<std::string> activeLabel();
    concurrency::Task<bool> isStarted();
    concurrency::Task<ProbeHistory> probeHistory();
    concurrency::Task<DirectPreferredRoutingPolicy> routingPolicy();
    concurrency::Task<std::optional<ProbeObservation>> latestProbeObservation();
    platform::Uuid diagnosticSelectorID() const { return diagnosticSelectorID_; }

    // Text that changes whenever the path's interfaces, status or gateways change.
    static std::string pathSignature(const platform::NetworkPath& path);
    static std::string_view pathKind(const platform::NetworkPath& path);
    static std::string makeProbeBody(std::uint8_t byte, std::int64_t count);

private:
    EndpointSelector(std::shared_ptr<concurrency::SerialQueue> queue, concurrency::ServiceScope& scope,
                     concurrency::Clocks& clocks, platform::Logger logger, Configuration configuration);

    // Synchronous steps; all run on queue_.
    double routingNow() const;
    double uptimeSeconds() const;
    const EndpointCandidate& activeCandidateNow() const;
    FriendFlowDiagnostic::Reason dispatchReasonNow() const;
    RoutingTelemetrySnapshot telemetrySnapshotNow() const;
    void emit(FriendFlowDiagnostic diagnostic) const;
    FriendFlowDiagnostic baseDiagnostic(FriendFlowDiagnostic::Stage stage, FriendFlowDiagnostic::Route route,
                                        FriendFlowDiagnostic::Outcome outcome, FriendFlowDiagnostic::Reason reason,
                                        std::uint64_t revision) const;
    void appendProbeHistory(const EndpointCandidate& candidate, const ProbeResult& result, platform::Uuid requestID);
    void startPathMonitor();
    concurrency::Task<RoutingAuthorizationSnapshot> currentAuthorization();
    concurrency::Task<ProbeResult> runProbeRequest(platform::HttpRequest request);
    concurrency::Task<ProbeResult> deadlineChild();
    concurrency::Task<ProbeResult> probeChild(EndpointCandidate candidate, std::string token, platform::Uuid probeID);

    std::shared_ptr<concurrency::SerialQueue> queue_;
    concurrency::ServiceScope& scope_;
    concurrency::Clocks& clocks_;
    platform::Logger logger_;
    Configuration config_;

    // Touched only on queue_.
    std::optional<std::uint64_t> observedAuthorizationGeneration_;
    std::optional<bool> observedAuthorizationUsable_;
    DirectPreferredRoutingPolicy routingPolicy_;
    platform::Uuid diagnosticSelectorID_;
    std::uint64_t networkObservationGeneration_ = 0;
    std::string observedPathKind_ = "unknown";
    std::optional<bool> observedPathSatisfied_;
    std::optional<ProbeObservation> latestProbeObservation_;
    bool started_ = false;
    concurrency::TaskHandle<ProbeResult> activeRequestTask_;
    concurrency::ContinuousInstant clockOrigin_;
    std::string activeLabel_;
    concurrency::TaskHandle<void> pendingPathDebounceTask_;
    std::optional<std::string> pendingPathSignature_;
    concurrency::TaskHandle<void> probeTask_;
    ProbeHistory probeHistory_;
    std::unique_ptr<platform::NetworkPathMonitor> pathMonitor_;
    std::optional<std::string> lastPathSignature_;
};

std::string_view rawValue(EndpointSelector::ActiveChangeReason reason);
std::optional<EndpointSelector::ActiveChangeReason> activeChangeReasonFromRaw(std::string_view raw);

} // namespace orvane
