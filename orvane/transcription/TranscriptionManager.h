#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/MainExecutor.h"
#include "concurrency/ObjectWillChange.h"
#include "concurrency/Published.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/foundation/BackendBearerResolving.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/foundation/RequiredCallback.h"
#include "orvane/foundation/TranscriptionConfigurationLoader.h"
#include "orvane/records/CloudDictationRecords.h"
#include "orvane/records/TranscriptionClient.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/records/TranscriptionRecords.h"
#include "orvane/transcription/EndpointSelector.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "orvane/transcription/TavrinAudioEncoding.h"
#include "orvane/transcription/TechnicalProbeConversion.h"
#include "platform/Log.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class AACm4aEncoder;
class CloudDictationTimeoutPolicyStore;
struct SpeechEvidenceV1;

// The one object through which the application reaches speech-to-text. It builds the backend-relay client (and, for a
// list of two or more endpoints, the endpoint selector) once, however many callers ask at the same time; follows the
// selector's changes of the active endpoint; runs the transcribe pipeline of a finished recording; and prepares the
// cloud work of a dictation (client, route, lease, pending record) while the user still speaks.
//
// Confined to the main executor. Every call into a client or the selector is an await across which the manager may
// change, so results are dropped when the selector identity or the endpoint-callback sequence moved meanwhile. Tasks
// it creates run on the main executor and hold it weakly. Make it with `make`.
class TranscriptionManager : public std::enable_shared_from_this<TranscriptionManager> {
public:
    // ---- Published state.
    enum class StateKind { error, notLoaded, loading, warming, ready };
    struct State {
        StateKind kind = StateKind::notLoaded;
        std::string message;                                                                          // of `error`
        TranscriptionConfigurationSource source = TranscriptionConfigurationSource::bakedFriendBuild; // of `ready`

        static State error(std::string message) { return {StateKind::error, std::move(message), {}}; }
        static State notLoaded() { return {StateKind::notLoaded, {}, {}}; }
        static State loading() { return {StateKind::loading, {}, {}}; }
        static State warming() { return {StateKind::warming, {}, {}}; }
        static State ready(TranscriptionConfigurationSource source) { return {StateKind::ready, {}, source}; }

        // Same case; two errors only with the same message.
        friend bool operator==(const State& a, const State& b) {
            return a.kind == b.kind && (a.kind != StateKind::error || a.message == b.message);
        }
    };

    // ---- Early cloud capture: what was prepared for a request while the user spoke.
    struct EarlyCloudCapture {
        std::shared_ptr<OpenAITranscriptionClient> client;
        TranscriptionAuthorizationLease lease;
        std::shared_ptr<EndpointSelector> selector;
        std::optional<EndpointSelector::DispatchRoute> route;
    };
    using EarlyCloudCaptureTask = concurrency::TaskHandle<std::optional<EarlyCloudCapture>>;

    // ---- The encoding of a finished capture, and a running one the session coordinator may start itself and hand
    // to `transcribe`.
    using EncodedAudio = TavrinEncodedAudio;
    using TavrinAudioEncoding = orvane::TavrinAudioEncoding;

    // ---- Providers the runtime hands over and the coordinator's persistence hook.
    // Persists a pending cloud dictation (record, account namespace directory) before the dictation may go on.
    using CloudDictationPreparedCallback =
        std::function<concurrency::Task<void>(CloudDictationPendingRecord, std::string namespaceDirectory)>;
    using JwtProvider = std::function<concurrency::Task<std::optional<std::string>>()>;
    using RoutingAuthorizationProvider = std::function<concurrency::Task<RoutingAuthorizationSnapshot>()>;

    // The hooks the runtime graph hands the manager. Every one is required: a graph that leaves one out does not build,
    // and one given as an empty function is refused as the dependencies are made.
    struct Dependencies {
        // The build's configuration; throws TranscriptionConfigurationLoaderError.
        RequiredCallback<ResolvedTranscriptionConfiguration()> loadConfiguration;
        // The account service's bearer resolver over a provider of access tokens (failures typed by that service).
        RequiredCallback<std::shared_ptr<BackendBearerResolving>(JwtProvider)> makeBearerResolver;
        // The account service's access token of its current session, none when there is none; never throws. Called on
        // the main executor.
        RequiredCallback<concurrency::Task<std::optional<std::string>>()> jwtProvider;
        // The account service's preparation of its session before a recording (a refresh of a token about to expire).
        RequiredCallback<concurrency::Task<void>()> recordingSessionPreparation;
        // The account service's routing authorization, handed to the endpoint selector of JWT-only builds.
        RequiredCallback<concurrency::Task<RoutingAuthorizationSnapshot>()> routingAuthorizationProvider;
        // The queue the endpoint selector runs on.
        RequiredCallback<std::shared_ptr<concurrency::SerialQueue>(std::string label)> makeSelectorQueue;
        RequiredCallback<platform::Uuid()> makeUuid;
    };

    // The selector's optional parts from outside this area.
    struct SelectorEnvironment {
        // The support journal of the selector's diagnostics. Empty: they are not journaled (the selector still logs).
        std::function<void(const FriendFlowDiagnostic&)> diagnostic;
        // Where the last good endpoint label is remembered. Empty functions: it is not remembered, which only means
        // the selector starts from the list, as it does anyway.
        EndpointSelector::Persistence persistence;
        std::shared_ptr<platform::NetworkPathMonitorFactory> pathMonitors;
        // The session of probes is made from the client environment's factory and base with these limits. Its
        // requests pass the client environment's outgoing-request policy and redirect rule.
        concurrency::Duration requestTimeout = std::chrono::seconds(5);
        concurrency::Duration resourceTimeout = std::chrono::seconds(10);
        int maximumConnectionsPerHost = 4;
    };

    struct Environment {
        Environment(OpenAITranscriptionClient::Environment client, Dependencies required)
            : clientEnvironment(std::move(client)), dependencies(std::move(required)) {}

        concurrency::MainExecutor* main = nullptr;
        concurrency::Clocks* clocks = nullptr;
        // Where the manager's own tasks run: its owner's stop cancels and awaits them.
        concurrency::ServiceScope* scope = nullptr;
        // Every relay client made here runs on this (its queue is shared by all of them); its logger is the "cloud"
        // category's and is the manager's too. Its history namespace of a token is the manager's as well.
        OpenAITranscriptionClient::Environment clientEnvironment;
        Dependencies dependencies;
        SelectorEnvironment selector;
        std::shared_ptr<const ChannelDefaults> defaults; // the retry setting
        CloudDictationTimeoutPolicyStore* policyStore = nullptr;
        bool isAcceptanceBuild = false;
        // Encodings run here, off the main executor.
        std::shared_ptr<concurrency::SerialQueue> encodingQueue;
        const AACm4aEncoder* encoder = nullptr;
    };

    // ---- The transcribe pipeline's input.
    struct TranscribeArguments {
        std::vector<float> samples;
        double sampleRate = 0;
        std::string language = "ru";
        std::optional<std::string> prompt;
        std::optional<std::string> clientAppBundleID;
        TextProcessingMode textProcessingMode = kDefaultTextProcessingMode;
        std::optional<DictationTextStyleWire> textStyle;
        std::int64_t postReleaseCaptureTailMilliseconds = 0;
        platform::Uuid requestID;
        std::optional<std::int64_t> releaseUptimeMillis; // none without a release (the feedback composer)
        std::function<void(const ClientPipelineTimings&)> onPipelineTimings;
        std::function<void(const ClientHTTPAttemptDiagnostic&)> onHTTPAttempt;
        std::optional<InsertionFormattingSnapshot> insertionSnapshot;
        std::optional<std::string> historyNamespace;
        std::optional<CloudDictationDeadline> cloudDeadline;
        std::optional<TavrinAudioEncoding> preparedEncoding;
    };

    static constexpr std::string_view kRelayClientModel = "gpt-4o-mini-transcribe";
    static constexpr std::size_t kMinimumSelectorCandidates = 2;
    static constexpr std::string_view kFeedbackPath = "/v1/feedback";
    static constexpr std::size_t kTechnicalProbesPerLabel = 20;
    // An early capture's pending record outlives any deadline the relay can announce.
    static constexpr double kEarlyCaptureRecordLifetimeSeconds = 7'620.0;

    static std::shared_ptr<TranscriptionManager> make(Environment environment);
    ~TranscriptionManager();
    TranscriptionManager(const TranscriptionManager&) = delete;
    TranscriptionManager& operator=(const TranscriptionManager&) = delete;

    // ---- The coordinator's hook, installed when the session coordinator is made. Until then (and in a graph without
    // a coordinator) no early cloud capture is prepared and a dictation never takes the cloud-dictation road: without
    // a journal to record it in, an operation whose answer got lost could not be recovered, so the upload goes the
    // direct road instead.
    void setOnCloudDictationPrepared(CloudDictationPreparedCallback callback) {
        onCloudDictationPrepared_ = std::move(callback);
    }

    // ---- Preparation.
    // Warms the manager up; a failure ends as the published error state. Never throws.
    concurrency::Task<void> preload();
    // The client, built once for all callers at the same time.
    concurrency::Task<std::shared_ptr<TranscriptionClient>> prepareClient();
    concurrency::Task<void> unload();

    // ---- Endpoints for other callers.
    // The feedback URL on the active endpoint with a bearer; prepares nothing. Never throws.
    concurrency::Task<std::optional<std::pair<std::string, std::string>>> feedbackEndpoint();
    // `path` on the active endpoint, with a bearer. Refusals throw
    // TranscriptionConfigurationLoaderError::missingAPIKey.
    concurrency::Task<std::pair<std::string, std::string>> backendURL(std::string path);
    static std::string routeLabel(TranscriptionModel model,
                                  const std::optional<EndpointSelector::DispatchRoute>& route);

    // ---- For the session coordinator.
    concurrency::Task<
        std::optional<std::pair<std::shared_ptr<OpenAITranscriptionClient>, TranscriptionAuthorizationLease>>>
    currentCredentialIdentity(std::string expectedNamespace);
    concurrency::Task<void> prepareForRecordingSession(TranscriptionModel model);
    std::optional<CloudDictationDeadline> cloudDictationDeadline(TranscriptionModel model,
                                                                 concurrency::ContinuousInstant start);
    concurrency::Task<std::pair<std::vector<DictationTechnicalProbe>, std::string>> technicalProbes();

    // ---- Early cloud capture.
    void startEarlyCloudCapture(platform::Uuid requestID, std::optional<std::string> historyNamespace);
    // Who tells the relay that a cancelled capture's request is abandoned: the capture as it retires, or the delivery
    // ledger, which holds the request's record and discards it durably. Never both: one discard per request.
    enum class EarlyCaptureDiscard { byCapture, byLedger };
    void cancelEarlyCloudCapture(platform::Uuid requestID, EarlyCaptureDiscard discard);
    // Every capture, each retiring with its own discard.
    void cancelEarlyCloudCaptures();
    // Calls `callback` while the request's capture is registered; its absence, before or after, is a cancellation.
    concurrency::Task<void> notifyCloudDictationPrepared(CloudDictationPendingRecord record,
                                                         std::string namespaceDirectory,
                                                         CloudDictationPreparedCallback callback);

    // ---- The transcribe pipeline.
    concurrency::Task<TranscriptionResponse> transcribe(TranscribeArguments arguments);
    // Speech evidence and M4A of a capture, on the encoding queue.
    concurrency::Task<EncodedAudio> encodeM4AUpload(std::vector<float> samples, std::int64_t tailMilliseconds,
                                                    double sampleRate);
    concurrency::Task<AudioBytes> encodeM4A(std::vector<float> samples, double sampleRate);
    // An encoding started now on the encoding queue.
    TavrinAudioEncoding startEncoding(platform::Uuid requestID, std::vector<float> samples,
                                      std::int64_t tailMilliseconds, double sampleRate);

    // ---- Readers.
    const concurrency::Published<State>& state() const { return state_; }
    const concurrency::Published<std::optional<TranscriptionIssue>>& lastIssue() const { return lastIssue_; }
    // One will-change for the manager as a whole: before its state or its last issue changes.
    concurrency::Subscription onObjectWillChange(std::function<void()> observer) const {
        return concurrency::onAnyWillChange(std::move(observer), state_, lastIssue_);
    }
    // Observers of the two published values (the current value first, then every change).
    concurrency::Subscription sinkState(std::function<void(const State&)> observer) {
        return state_.sink(std::move(observer));
    }
    concurrency::Subscription sinkLastIssue(std::function<void(const std::optional<TranscriptionIssue>&)> observer) {
        return lastIssue_.sink(std::move(observer));
    }
    const std::shared_ptr<TranscriptionClient>& client() const { return client_; }
    const std::shared_ptr<EndpointSelector>& endpointSelector() const { return endpointSelector_; }
    const platform::Uuid& endpointSelectorIdentity() const { return endpointSelectorIdentity_; }
    std::uint64_t endpointCallbackSequence() const { return endpointCallbackSequence_; }
    const std::optional<std::string>& backendBearerToken() const { return backendBearerToken_; }
    std::optional<EarlyCloudCaptureTask> earlyCloudCapture(const platform::Uuid& requestID) const {
        const auto found = earlyCloudCaptures_.find(requestID);
        return found == earlyCloudCaptures_.end() ? std::nullopt : std::optional(found->second);
    }
    const platform::Logger& logger() const { return environment_.clientEnvironment.logger; }

    // Reached through the selector's announcement of a new active endpoint, with the identity it was built under.
    concurrency::Task<void> handleActiveEndpointChange(std::string url, std::string label,
                                                       EndpointSelector::ActiveChangeReason reason,
                                                       platform::Uuid identity);

private:
    explicit TranscriptionManager(Environment environment);

    struct PrepareFlight {
        std::uint64_t flight = 0;
        concurrency::TaskHandle<std::shared_ptr<TranscriptionClient>> handle;
    };

    void assertOnMain() const;
    concurrency::ServiceScope& scope() const { return *environment_.scope; }
    const OpenAITranscriptionClient::NamespaceOfToken& namespaceOfToken() const {
        return environment_.clientEnvironment.namespaceOfToken;
    }
    std::int64_t uptimeMillis() const;
    double uptimeSeconds() const;
    void publishFailure(const std::exception_ptr& error);
    static concurrency::Task<std::shared_ptr<TranscriptionClient>>
    runPrepareTask(std::weak_ptr<TranscriptionManager> weakManager);
    static concurrency::Task<void> runPreloadTask(std::weak_ptr<TranscriptionManager> weakManager);
    concurrency::Task<std::optional<std::string>> activeBaseURL();

    // Configuration and endpoint wiring.
    concurrency::Task<std::shared_ptr<TranscriptionClient>> resolveConfiguration();
    concurrency::Task<std::shared_ptr<TranscriptionClient>>
    resolveWithSelector(ResolvedTranscriptionConfiguration config);
    concurrency::Task<std::shared_ptr<TranscriptionClient>> resolveSingle(ResolvedTranscriptionConfiguration config,
                                                                          platform::Uuid entryIdentity);
    bool resolutionAbandoned(const platform::Uuid& identity) const;
    // Stops what an abandoned resolution built and throws CancellationError.
    concurrency::Task<void> abandonResolution(std::shared_ptr<EndpointSelector> selector,
                                              std::shared_ptr<OpenAITranscriptionClient> client);
    std::shared_ptr<EndpointSelector> makeSelector(const ResolvedTranscriptionConfiguration& config,
                                                   platform::Uuid identity);
    std::shared_ptr<OpenAITranscriptionClient> makeRelayClient(std::string endpoint, std::string staticKey) const;
    static concurrency::Task<std::optional<std::string>> resolveJwt(std::weak_ptr<TranscriptionManager> weakManager,
                                                                    concurrency::MainExecutor* main);

    // Early capture.
    static concurrency::Task<std::optional<EarlyCloudCapture>>
    runCaptureTask(std::weak_ptr<TranscriptionManager> weakManager, platform::Uuid requestID,
                   std::string historyNamespace);
    concurrency::Task<std::optional<EarlyCloudCapture>> runEarlyCloudCapture(platform::Uuid requestID,
                                                                             std::string historyNamespace);
    concurrency::Task<EarlyCloudCapture> authorizeEarlyCloudCapture(
        platform::Uuid requestID, std::string historyNamespace, std::shared_ptr<OpenAITranscriptionClient> client,
        std::shared_ptr<EndpointSelector> selector, std::optional<EndpointSelector::DispatchRoute> route,
        CloudDictationPreparedCallback callback);
    static concurrency::Task<void> retireEarlyCloudCapture(EarlyCloudCaptureTask task, platform::Uuid requestID,
                                                           EarlyCaptureDiscard discard,
                                                           std::shared_ptr<concurrency::SerialQueue> clientQueue);
    // The relay-used hook of a client: demotes the route's selector while it is still the current one.
    OpenAITranscriptionClient::DeliveryRelayUsedHook relayUsedHook(std::shared_ptr<EndpointSelector> selector,
                                                                   std::optional<std::uint64_t> generation);
    static concurrency::Task<void> reportRelayUsed(std::weak_ptr<TranscriptionManager> weakManager,
                                                   std::shared_ptr<EndpointSelector> selector,
                                                   std::optional<std::uint64_t> generation);
    concurrency::Task<void> armDelivery(std::shared_ptr<OpenAITranscriptionClient> client,
                                        std::shared_ptr<EndpointSelector> selector,
                                        std::optional<EndpointSelector::DispatchRoute> route,
                                        std::optional<EndpointSelector::DeliveryFallback> fallback,
                                        OpenAITranscriptionClient::DeliveryPreparedHook prepared);

    // Pipeline.
    struct PipelineRun;
    void checkDeadline(const std::optional<CloudDictationDeadline>& deadline) const;
    concurrency::Task<TranscriptionResponse> runPipeline(PipelineRun& run);
    concurrency::Task<void> takeOverCapture(PipelineRun& run);
    concurrency::Task<void> prepareRunClient(PipelineRun& run);
    concurrency::Task<void> resolveRunLease(PipelineRun& run);
    concurrency::Task<void> awaitRunEncoding(PipelineRun& run);
    concurrency::Task<void> routeRun(PipelineRun& run);
    concurrency::Task<void> armRunDelivery(PipelineRun& run);
    concurrency::Task<void> dispatchRun(PipelineRun& run);
    concurrency::Task<TranscriptionResponse> attemptRun(PipelineRun& run);
    concurrency::Task<std::optional<TranscriptionAuthorizationLease>>
    resolveRequestLease(std::shared_ptr<TranscriptionClient> client, std::optional<EarlyCloudCapture> capture);
    void endRequest(const concurrency::TaskHandle<EncodedAudio>* encoding, const platform::Uuid& requestID);
    OpenAITranscriptionClient::DeliveryPreparedHook capturePreparedHook(const PipelineRun& run);
    OpenAITranscriptionClient::DeliveryPreparedHook pipelinePreparedHook(const PipelineRun& run,
                                                                         std::string namespaceDirectory,
                                                                         CloudDictationPreparedCallback callback);
    static concurrency::Task<void> notifyPrepared(std::weak_ptr<TranscriptionManager> weakManager,
                                                  CloudDictationPendingRecord record, std::string namespaceDirectory,
                                                  CloudDictationPreparedCallback callback, bool guarded);

    Environment environment_;
    CloudDictationPreparedCallback onCloudDictationPrepared_;
    std::shared_ptr<TranscriptionClient> client_;
    std::optional<ResolvedTranscriptionConfiguration> resolvedBudgetConfiguration_;
    std::optional<concurrency::TaskHandle<void>> preloadTask_;
    std::shared_ptr<EndpointSelector> endpointSelector_;
    std::map<platform::Uuid, EarlyCloudCaptureTask> earlyCloudCaptures_;
    platform::Uuid endpointSelectorIdentity_;
    std::uint64_t endpointCallbackSequence_ = 0;
    std::optional<std::string> backendBearerToken_;
    std::shared_ptr<BackendBearerResolving> backendBearerResolver_;
    std::optional<PrepareFlight> prepareClientTask_;
    std::uint64_t prepareClientFlights_ = 0;
    concurrency::Published<State> state_{State::notLoaded()};
    concurrency::Published<std::optional<TranscriptionIssue>> lastIssue_{std::nullopt};
};

std::string_view rawValue(TranscriptionManager::StateKind kind);

} // namespace orvane
