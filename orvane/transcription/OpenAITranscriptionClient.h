#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "orvane/foundation/BackendBearerResolving.h"
#include "orvane/foundation/RequiredCallback.h"
#include "orvane/records/CloudDictationRecords.h"
#include "orvane/records/TranscriptionClient.h"
#include "orvane/transcription/ClientHTTPAttemptDiagnostic.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "orvane/transcription/HTTPMetricsTelemetryFields.h"
#include "orvane/transcription/NetworkResidualRecoveryPolicy.h"
#include "platform/Crypto.h"
#include "platform/Log.h"
#include "platform/PropertyValue.h"
#include "platform/Workspace.h"
#include "platform/network/HttpSession.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

class CloudDictationDelivery;
class CloudDictationTimeoutPolicyStore;
class HTTPMetricsCollector;

// The client of the backend relay for one endpoint: builds authenticated requests, uploads one dictation per call
// (directly as a multipart request, or through the cloud-dictation delivery), turns the relay's answer into a
// transcription response, rebuilds its connection after transport failures and network changes, keeps the
// connection warm, recovers, discards and acknowledges cloud dictations whose answer was lost, and reports telemetry.
//
// An actor: all state lives on its serial queue and every operation hops there first. Operations suspend (the bearer
// resolver, transfers, the relay-used hook), and other operations run in between, so state is read afresh after each
// await. The client never retries an upload itself: a transport failure rebuilds the connection and throws
// transportErrorAfterSessionRefresh so that the manager's retry runs on the fresh one. Make it with `make`.
class OpenAITranscriptionClient final : public TranscriptionClient,
                                        public std::enable_shared_from_this<OpenAITranscriptionClient> {
public:
    // The URL session of relay requests and whether this client made it. Copies of a client share one connection
    // until one of them rebuilds; an owned session finishes its running transfers and is invalidated when the last
    // holder lets go, an injected one is left alone.
    class Connection {
    public:
        Connection(std::shared_ptr<platform::HttpSession> session, bool owned)
            : session_(std::move(session)), owned_(owned) {}
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        const std::shared_ptr<platform::HttpSession>& session() const { return session_; }
        bool owned() const { return owned_; }

    private:
        std::shared_ptr<platform::HttpSession> session_;
        bool owned_;
    };

    // Pipeline telemetry of a request, kept until the first upload attempt of that request takes it.
    struct PendingPipelineTelemetry {
        TelemetryTimingFields fields;
        DictationStageTelemetryFields stageFields;
        double createdUptime = 0; // uptime seconds
    };
    // The bearer token a request was answered under; later telemetry of that request goes out with it.
    struct RequestTelemetryAuthorization {
        std::string token;
        double createdUptime = 0;
    };

    // Whose history an access token's account keeps: the directory name of its history namespace, or none.
    using NamespaceOfToken = RequiredCallback<std::optional<std::string>(std::string_view accessToken)>;
    using RequestPolicy = RequiredCallback<bool(const platform::HttpRequest&)>;

    // What the client runs on; shared by every client the manager makes.
    struct Environment {
        // The rules no client may run without: a graph that leaves one out does not build.
        Environment(platform::Logger cloudLogger, AcceptanceRedirectDelegate redirectRule, RequestPolicy outgoingPolicy,
                    NamespaceOfToken namespaceOfAccessToken)
            : logger(std::move(cloudLogger)), redirects(redirectRule), requestPolicy(std::move(outgoingPolicy)),
              namespaceOfToken(std::move(namespaceOfAccessToken)) {}

        platform::Logger logger; // the "cloud" category's
        // Decides every redirect of every request the client, its deliveries and the manager's probes make. The
        // sessions made here take it as their handler, and each request carries it as its task's delegate too, so that
        // a session injected from outside follows the same rule.
        AcceptanceRedirectDelegate redirects;
        // The acceptance build's outgoing-request policy; every other build passes one that allows everything.
        RequestPolicy requestPolicy;
        // The history namespace of a token's account (the history area's derivation): two tokens name the same
        // account exactly when both yield a name and the names are equal.
        NamespaceOfToken namespaceOfToken;
        std::shared_ptr<concurrency::SerialQueue> queue;
        // Where the client's own tasks run (keep-alive pings, telemetry posts): its owner's stop cancels and awaits
        // them. A manager fills in its own when left out.
        concurrency::ServiceScope* scope = nullptr;
        const concurrency::Clocks* clocks = nullptr;
        std::shared_ptr<platform::HttpSessionFactory> sessionFactory;
        // The base of every session made here (trust store, user agent); timeouts, connection counts and the redirect
        // rule are set on top of it.
        platform::HttpSessionConfiguration sessionBase;
        platform::Crypto* crypto = nullptr;
        // Records the timeout policy a health answer announces (may be null).
        CloudDictationTimeoutPolicyStore* policyStore = nullptr;
        bool isAcceptanceBuild = false;
        // The main bundle's information dictionary, for the build attribution of telemetry.
        platform::PropertyValue::Dictionary infoDictionary;
        // Where system wake is observed, on the main executor. Both null: no wake observer.
        platform::Workspace* workspace = nullptr;
        concurrency::Executor* mainExecutor = nullptr;
    };

    struct Options {
        std::string apiKey; // bearer when there is no resolver
        std::string model;  // the "model" form field of every upload
        std::string endpoint;
        std::shared_ptr<platform::HttpSession> injectedSession;
        std::shared_ptr<BackendBearerResolving> bearerResolver;
        bool backendRelayFeaturesEnabled = false;
        // The connection of the client this one copies, when the manager makes a copy for another endpoint.
        std::shared_ptr<Connection> connection;
    };

    // Hooks and routing facts the manager sets on a client.
    using DeliveryPreparedHook = std::function<concurrency::Task<void>(platform::Uuid, CloudDictationReference)>;
    using DeliveryRelayUsedHook = std::function<concurrency::Task<void>()>;

    static constexpr std::string_view kProvider = "openai";
    static constexpr std::string_view kLegacyStaticIdentifier = "legacy-static";
    static constexpr std::string_view kEmptyTranscriptWarning = "Cloud transcription returned an empty transcript.";
    static constexpr std::string_view kTelemetryPath = "/v1/telemetry/e2e";
    static constexpr std::uint64_t kKeepAliveIntervalSeconds = 30;
    static constexpr concurrency::Duration kKeepAliveTimeout = std::chrono::seconds(5);
    static constexpr concurrency::Duration kBackendRequestTimeout = std::chrono::seconds(60);
    static constexpr std::size_t kResponseBodyLimit = 8'388'608;
    static constexpr std::size_t kResponseBodyReserve = 65'536;
    // A health answer is read up to this, the most the timeout policy store accepts; a telemetry answer, which is not
    // looked at, up to this too.
    static constexpr std::size_t kHealthReplyLimit = 65'536;
    static constexpr std::size_t kTelemetryReplyLimit = 65'536;
    // Every recovery, discard and acknowledge call runs within a 20-second budget of its own, 3 s per request.
    static constexpr std::int64_t kControlBudgetMs = 20'000;
    static constexpr concurrency::Duration kControlRequestCap = std::chrono::seconds(3);

    static std::shared_ptr<OpenAITranscriptionClient> make(Environment environment, Options options);
    ~OpenAITranscriptionClient() override;

    // ---- Construction facts.
    bool usesBackendRelay() const { return keepAliveURL_.has_value(); }
    const std::optional<std::string>& keepAliveURL() const { return keepAliveURL_; }
    const std::string& endpoint() const { return endpoint_; }
    bool backendRelayFeaturesEnabled() const { return backendRelayFeaturesEnabled_; }

    // The base request of a backend call: the endpoint, a 60-second timeout, "Authorization" and "X-Request-ID".
    // Throws CloudDictationWire::Failure::unavailable when the endpoint is not a backend relay.
    platform::HttpRequest makeBackendRequest(std::string_view token, const platform::Uuid& requestID) const;

    // The options of a copy of this client for another endpoint: the same key, model, resolver, relay features and
    // connection (or injected session).
    concurrency::Task<Options> optionsForEndpoint(std::string endpoint);

    // ---- TranscriptionClient.
    concurrency::Task<std::optional<TranscriptionCredentialIdentity>> resolveCredentialIdentity() override;
    concurrency::Task<TranscriptionResponse> transcribe(TranscriptionRequest request) override;
    concurrency::Task<void> reportInjectionTelemetry(platform::Uuid requestID, std::int64_t clientTotalMs,
                                                     TelemetryTimingFields timings,
                                                     ClientInjectionTelemetryFields fields) override;
    concurrency::Task<void> recordPipelineTelemetry(platform::Uuid requestID, TelemetryTimingFields timings,
                                                    DictationStageTelemetryFields fields) override;

    // One upload attempt under a lease the manager obtained beforehand (none: the client resolves its bearer).
    concurrency::Task<TranscriptionResponse> transcribe(TranscriptionRequest request,
                                                        std::optional<TranscriptionAuthorizationLease> lease);

    // ---- The relay's answer.
    struct ResponseTiming {
        std::int64_t requestSetupMs = 0;
        std::optional<std::int64_t> keepAliveAgeMs;
        std::uint64_t responseReceivedUptimeNs = 0;
    };
    concurrency::Task<TranscriptionResponse> handleTranscriptionResponse(
        std::string body, platform::HttpResponse response, TranscriptionRequest request, std::string bearerToken,
        std::optional<FeedbackPrincipal> principal, std::shared_ptr<HTTPMetricsCollector> metricsCollector,
        ResponseTiming timing, std::optional<CloudDictationReceipt> receipt,
        std::optional<bool> requiresInsertionFormatting = std::nullopt, bool reportsEndToEndTelemetry = true);

    // ---- Cloud dictation recovery, discard and acknowledge.
    concurrency::Task<CloudDictationRecoveryResult> recoverCloudDictation(CloudDictationPendingRecord record,
                                                                          std::string bearerToken);
    concurrency::Task<void> discardCloudDictation(std::optional<CloudDictationReference> reference,
                                                  platform::Uuid requestID, std::string bearerToken, bool byRequest);
    concurrency::Task<void> acknowledgeCloudDictation(CloudDictationReceipt receipt, platform::Uuid requestID,
                                                      std::string bearerToken);
    // True when the discard failed (the error is logged), false when it completed. Never throws.
    concurrency::Task<bool> discardByRequestID(platform::Uuid requestID, std::string bearerToken);
    // The lease to upload a cloud dictation with: the given one while its token outlives the deadline (plus 3 s), else
    // a freshly resolved one of the same account. A different account, or a cancelled task, throws CancellationError;
    // a used-up deadline CloudDictationDeadlineExceeded; a fresh token that fails the backend's full token check now
    // BackendAuthenticationError::unavailable.
    concurrency::Task<TranscriptionAuthorizationLease> authorizeTranscription(TranscriptionAuthorizationLease lease,
                                                                              CloudDictationDeadline deadline);
    // False once the manager cancelled this client's deliveries.
    concurrency::Task<bool> isDeliveryActive();

    // ---- Manager settings.
    concurrency::Task<void> setDeliveryCancelled();
    concurrency::Task<void> setDeliveryRouting(std::optional<std::string> fallbackURL,
                                               std::map<std::string, std::string, std::less<>> routeLabels);
    concurrency::Task<void> setDeliveryHooks(DeliveryPreparedHook prepared, DeliveryRelayUsedHook relayUsed);

    // ---- Connection upkeep.
    concurrency::Task<void> startKeepAlive();
    // Ends once the ping loop has ended, a ping in flight included.
    concurrency::Task<void> stopKeepAlive();
    concurrency::Task<void> handleSystemWake();
    concurrency::Task<void> sendKeepAlivePing();
    concurrency::Task<void> rebuildURLSession(std::string reason);
    concurrency::Task<void> handleNetworkPathChange();
    // Counts a reply's network-residual alert and rebuilds the connection after consecutive ones.
    concurrency::Task<void> evaluateNetworkResidual(TranscriptionNetworkMetrics metrics, platform::Uuid requestID);

    // Moves the request's telemetry authorization to `target` (a fresh lifetime there); nothing when it is this client.
    concurrency::Task<void> releaseTelemetryAuthorization(platform::Uuid requestID,
                                                          std::shared_ptr<OpenAITranscriptionClient> target);
    concurrency::Task<void> storeTelemetryAuthorization(platform::Uuid requestID, std::string token);
    // The expiry task's step: drops entries 120 s old or older and arms the task for the next oldest.
    // Runs on the client queue when the expiry timer fires.
    void expireTelemetryStateForTimer();

    // ---- Readers for the manager and tests.
    concurrency::Task<std::shared_ptr<Connection>> connection();
    concurrency::Task<std::optional<std::int64_t>> lastPingSuccessUptimeMs();
    concurrency::Task<int> inFlightTranscribes();
    concurrency::Task<NetworkResidualRecoveryPolicy> networkResidualRecovery();
    concurrency::Task<bool> isKeepAliveRunning();
    // The telemetry stores, oldest first.
    concurrency::Task<std::vector<std::pair<platform::Uuid, PendingPipelineTelemetry>>> pendingTelemetryOldestFirst();
    concurrency::Task<std::vector<std::pair<platform::Uuid, RequestTelemetryAuthorization>>>
    authorizationsOldestFirst();

private:
    OpenAITranscriptionClient(Environment environment, Options options);

    // Synchronous steps; all run on the queue.
    std::shared_ptr<platform::HttpSession> makeRelaySession() const;
    std::shared_ptr<platform::HttpSession> makeTelemetrySession() const;
    void rebuildURLSessionNow(std::string_view reason);
    concurrency::Task<void> keepAliveTick();
    void installWakeObserver();
    void removeWakeObserver();
    std::uint64_t uptimeNanoseconds() const;
    std::int64_t uptimeMillisecondsRounded() const;
    double uptimeSeconds() const;
    // The same account: both principals authenticated subjects with one identifier, and both tokens in one history
    // namespace.
    bool namesSameAccount(const TranscriptionAuthorizationLease& lease,
                          const std::optional<TranscriptionCredentialIdentity>& fresh) const;
    DiagnosticFields transportMetadata(const HTTPAttemptMetricsSnapshot& snapshot, std::string_view attemptID,
                                       int attemptNumber) const;
    void reportAttempt(const TranscriptionRequest& request, ClientHTTPAttemptDiagnostic::Outcome outcome,
                       std::optional<int> status, std::int64_t expectedBodyBytes,
                       const HTTPAttemptMetricsSnapshot& snapshot, std::string_view attemptID) const;
    void evaluateNetworkResidualNow(const TranscriptionNetworkMetrics& metrics, const platform::Uuid& requestID);
    void logHTTPMetrics(const HTTPMetricsCollector& collector, const platform::HttpResponse& response,
                        std::int64_t audioBytes, const TranscriptionRequest& request) const;

    // The upload's steps.
    concurrency::Task<TranscriptionResponse> transcribeCounted(TranscriptionRequest request, std::string bearer,
                                                               std::optional<FeedbackPrincipal> principal,
                                                               std::uint64_t startUptimeNs);
    concurrency::Task<TranscriptionResponse> deliverThroughCloud(platform::HttpRequest built,
                                                                 TranscriptionRequest request, std::string bearer,
                                                                 std::optional<FeedbackPrincipal> principal,
                                                                 std::uint64_t startUptimeNs);
    concurrency::Task<TranscriptionResponse> uploadDirect(platform::HttpRequest built, TranscriptionRequest request,
                                                          std::string bearer,
                                                          std::optional<FeedbackPrincipal> principal,
                                                          std::uint64_t startUptimeNs, std::string attemptID);
    // The error path of a direct upload that failed after its request was built; always throws.
    [[noreturn]] void failDirectUpload(std::exception_ptr error, const TranscriptionRequest& request,
                                       HTTPMetricsCollector& collector, std::optional<int> status,
                                       std::int64_t expectedBodyBytes, std::string_view attemptID);

    // The control exchange of recovery, discard and acknowledge: one request, with a 20-second deadline of its own,
    // the deadline headers, at most 3 s and a bounded body. Runs off the queue once the request is built.
    concurrency::Task<platform::HttpDataResponse> controlExchange(platform::HttpRequest request, std::size_t bodyLimit);
    platform::HttpRequest controlPost(const platform::HttpRequest& base, std::string_view path, std::string body) const;
    TranscriptionResponse recoveredResponse(const CloudDictationWire::Completed& completed,
                                            const CloudDictationPendingRecord& record) const;

    // Telemetry.
    void pruneExpiredTelemetryState();
    void trimTelemetryState();
    void rescheduleTelemetryStateExpiry();

    void storeRequestTelemetryAuthorization(const platform::Uuid& requestID, const std::string& token);
    void postTelemetry(const platform::Uuid& requestID, Json fields, std::string_view phase, std::string bearer);
    Json attributionFields() const;

    Environment environment_;
    std::shared_ptr<CloudDictationDelivery> delivery_;
    std::string apiKey_;
    std::shared_ptr<BackendBearerResolving> bearerResolver_;
    std::string model_;
    std::string endpoint_;
    bool backendRelayFeaturesEnabled_;
    std::shared_ptr<platform::HttpSession> injectedSession_;
    std::shared_ptr<Connection> connection_;
    bool deliveryCancelled_ = false;
    std::optional<std::string> deliveryFallbackURL_;
    std::map<std::string, std::string, std::less<>> deliveryRouteLabels_;
    DeliveryPreparedHook deliveryPrepared_;
    DeliveryRelayUsedHook deliveryRelayUsed_;
    std::shared_ptr<platform::HttpSession> telemetrySession_;
    std::map<platform::Uuid, PendingPipelineTelemetry> pendingPipelineTelemetry_;
    std::map<platform::Uuid, RequestTelemetryAuthorization> requestTelemetryAuthorization_;
    // A plain timer rather than a sleeping task: a timer that never fires (the runtime stopping first) leaves nothing
    // behind, where a suspended task's frame would be lost.
    std::optional<concurrency::Cancellable> telemetryStateExpiryTimer_;
    std::optional<double> telemetryStateExpiryDeadline_;
    std::optional<std::string> keepAliveURL_;
    std::optional<concurrency::TaskHandle<void>> keepAliveTask_;
    // Touched on the main executor only.
    std::shared_ptr<std::optional<concurrency::Subscription>> wakeObserverHolder_;
    int inFlightTranscribes_ = 0;
    std::optional<std::int64_t> lastPingSuccessUptimeMs_;
    NetworkResidualRecoveryPolicy networkResidualRecovery_;
    std::vector<concurrency::TaskHandle<void>> telemetryPosts_;
};

// The relay's health URL for an endpoint: path "/health", no query or fragment; none for an outside provider's API
// (its host contains one of their fixed domains) or a URL that does not parse.
std::optional<std::string> backendHealthURL(std::string_view endpoint);

// The relay's end-to-end telemetry URL for an endpoint; none where there is no health URL either.
std::optional<std::string> telemetryURL(std::string_view endpoint);

// True when any byte of `text` lies outside "0"..."9"; false for the empty text.
bool containsNonASCIIDigit(std::string_view text);

} // namespace orvane
