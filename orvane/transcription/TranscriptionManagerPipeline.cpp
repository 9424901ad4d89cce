// One finished recording to a transcription response: early capture or client, lease and account check, the encoding,
// the request, the route, the pending record and the upload attempts.

#include "orvane/transcription/TranscriptionManager.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "concurrency/TaskLocal.h"
#include "orvane/capture/AACm4aEncoder.h"
#include "orvane/capture/SpeechEvidenceV1.h"
#include "orvane/records/DictationTelemetry.h"
#include "orvane/transcription/TransientRetryPolicy.h"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

// Rethrows the stored error only to test its type. Any non-cancellation error, including non-std
// ones, yields false.
bool pipelineErrorIsCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const concurrency::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The message of a std::exception, or "unknown error" for anything else thrown.
std::string pipelineErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Uptime since the clock's epoch, converted to milliseconds and rounded to the nearest integer.
std::int64_t uptimeMillisOf(const concurrency::Clocks& clocks) {
    return std::llround(concurrency::toMilliseconds(clocks.uptime().time_since_epoch()));
}

// Runs on the encoding queue and checks cancellation between the two heavy steps, so a cancelled
// request stops before encoding. Speech evidence is computed from the samples, then the same
// samples are encoded. upload receives a copy of the encoded bytes and m4a takes the original. The
// finish stamp is taken last and feeds encoding_ms and the release-relative timings. The encoder
// and clocks pointers must outlive the task.
concurrency::Task<TranscriptionManager::EncodedAudio> encodeOnQueue(std::shared_ptr<concurrency::SerialQueue> queue,
                                                                    const AACm4aEncoder* encoder,
                                                                    const concurrency::Clocks* clocks,
                                                                    std::vector<float> samples,
                                                                    std::int64_t tailMilliseconds, double sampleRate) {
    co_await concurrency::hopTo(*queue);
    concurrency::throwIfCancelled();
    auto evidence =
        std::make_shared<const SpeechEvidenceV1>(SpeechEvidenceV1::compute(samples, tailMilliseconds, sampleRate));
    concurrency::throwIfCancelled();
    auto m4a = encoder->encode(samples, sampleRate);
    concurrency::throwIfCancelled();
    TranscriptionManager::EncodedAudio encoded;
    encoded.upload = m4a;
    encoded.m4a = std::move(m4a);
    encoded.evidence = std::move(evidence);
    encoded.finishedUptimeMillis = uptimeMillisOf(*clocks);
    co_return encoded;
}

// Encodes only. There are no cancellation checks, evidence or timing stamp, unlike encodeOnQueue.
concurrency::Task<AudioBytes> encodeM4AOnQueue(std::shared_ptr<concurrency::SerialQueue> queue,
                                               const AACm4aEncoder* encoder, std::vector<float> samples,
                                               double sampleRate) {
    co_await concurrency::hopTo(*queue);
    co_return encoder->encode(samples, sampleRate);
}

// What a pending record of this run says beside its request, reference and expiry.
struct PipelineRecordFacts {
    bool expectsInsertionFormatting = false;
    ReferenceDate historyCreatedAt;
    double historyDurationSeconds = 0;
};

// Every pending record of a run is built here, so all records of a request share its facts and
// wire version. Only the reference and expiry differ between records.
CloudDictationPendingRecord pipelinePendingRecord(const PipelineRecordFacts& facts, platform::Uuid requestID,
                                                  std::optional<CloudDictationReference> reference,
                                                  ReferenceDate expiresAt) {
    CloudDictationPendingRecord record;
    record.requestID = requestID;
    record.reference = std::move(reference);
    record.expiresAt = expiresAt;
    record.expectsInsertionFormatting = facts.expectsInsertionFormatting;
    record.wireVersion = CloudDictationPendingRecord::kCurrentWireVersion;
    record.historyCreatedAt = facts.historyCreatedAt;
    record.historyDurationSeconds = facts.historyDurationSeconds;
    return record;
}

} // namespace

// The state of one transcribe call. runPipeline's steps fill it in order, and each step reads
// fields set by earlier ones: the capture before the client, the client before the lease, the
// encoding before the request.
struct TranscriptionManager::PipelineRun {
    TranscribeArguments arguments; // without the samples, which went to the encoding
    std::size_t sampleCount = 0;
    ReferenceDate entryDate;
    std::int64_t enteredMs = 0;
    std::int64_t clientPreparedMs = 0;
    std::int64_t dispatchMs = 0;
    double leaseStartSeconds = 0;
    double leaseEndSeconds = 0;
    std::optional<EarlyCloudCaptureTask> captureTask;
    std::optional<EarlyCloudCapture> capture;
    TavrinAudioEncoding encoding;
    std::optional<EncodedAudio> encoded;
    std::shared_ptr<TranscriptionClient> client;
    std::optional<TranscriptionAuthorizationLease> lease;
    TranscriptionRequest request;
    std::shared_ptr<EndpointSelector> selector;
    std::optional<EndpointSelector::DispatchRoute> route;
    std::string routeLabel;
    std::optional<ReferenceDate> firstRecordExpiresAt;

    // Example: 48000 samples at 16000 Hz give 3.0 s. A zero or negative rate gives nullopt, and
    // records then store 0.
    std::optional<double> audioDurationSeconds() const {
        if (arguments.sampleRate > 0) {
            return static_cast<double>(sampleCount) / arguments.sampleRate;
        }
        return std::nullopt;
    }
    // A mark relative to the release, or -1 without one.
    std::int64_t sinceRelease(std::int64_t mark) const {
        const auto release = arguments.releaseUptimeMillis;
        return release && *release >= 1 ? mark - *release : -1;
    }
    // The insertion snapshot's presence is what sets expectsInsertionFormatting on pipeline
    // records.
    PipelineRecordFacts recordFacts() const {
        return {arguments.insertionSnapshot.has_value(), entryDate, audioDurationSeconds().value_or(0.0)};
    }
};

concurrency::Task<TranscriptionManager::EncodedAudio>
TranscriptionManager::encodeM4AUpload(std::vector<float> samples, std::int64_t tailMilliseconds, double sampleRate) {
    return encodeOnQueue(environment_.encodingQueue, environment_.encoder, environment_.clocks, std::move(samples),
                         tailMilliseconds, sampleRate);
}

concurrency::Task<AudioBytes> TranscriptionManager::encodeM4A(std::vector<float> samples, double sampleRate) {
    return encodeM4AOnQueue(environment_.encodingQueue, environment_.encoder, std::move(samples), sampleRate);
}

// The start stamp is taken before spawning, so encoding_ms includes any wait on the encoding
// queue.
TranscriptionManager::TavrinAudioEncoding TranscriptionManager::startEncoding(platform::Uuid requestID,
                                                                              std::vector<float> samples,
                                                                              std::int64_t tailMilliseconds,
                                                                              double sampleRate) {
    TavrinAudioEncoding encoding;
    encoding.requestID = requestID;
    encoding.startedUptimeMillis = uptimeMillis();
    encoding.task =
        scope().spawn(*environment_.encodingQueue, encodeM4AUpload(std::move(samples), tailMilliseconds, sampleRate));
    return encoding;
}

// Without a deadline there is nothing to check. Otherwise checkRemaining throws when the deadline
// has run out.
void TranscriptionManager::checkDeadline(const std::optional<CloudDictationDeadline>& deadline) const {
    if (deadline) {
        deadline->checkRemaining(*environment_.clocks);
    }
}

// Cancelling may hit an encoding that already finished. Erasing the map entry is what makes every
// guard of a still-running capture or notification throw CancellationError.
void TranscriptionManager::endRequest(const concurrency::TaskHandle<EncodedAudio>* encoding,
                                      const platform::Uuid& requestID) {
    if (encoding) {
        encoding->cancel();
    }
    earlyCloudCaptures_.erase(requestID);
}

// A prepared encoding made for another request is cancelled and the call refused. The deadline is
// checked before any work, and an expired deadline also cancels a prepared encoding so it does not
// run on unowned. A capture is started here if a deadline exists and none was started, though
// startEarlyCloudCapture may still decline.
concurrency::Task<TranscriptionResponse> TranscriptionManager::transcribe(TranscribeArguments arguments) {
    co_await concurrency::hopTo(*environment_.main);
    if (arguments.preparedEncoding && arguments.preparedEncoding->requestID != arguments.requestID) {
        arguments.preparedEncoding->task.cancel();
        throw concurrency::CancellationError();
    }
    try {
        checkDeadline(arguments.cloudDeadline);
    } catch (...) {
        if (arguments.preparedEncoding) {
            arguments.preparedEncoding->task.cancel();
        }
        throw;
    }
    PipelineRun run;
    run.entryDate = ReferenceDate::fromWall(environment_.clocks->wallNow());
    run.enteredMs = uptimeMillis();
    const auto requestID = arguments.requestID;
    logger().info("pipeline_transcribe_entered", {{"request_id", requestID.upperString()},
                                                  {"release_to_manager_entered_ms", run.sinceRelease(run.enteredMs)}});
    if (arguments.cloudDeadline && !earlyCloudCaptures_.contains(requestID)) {
        startEarlyCloudCapture(requestID, arguments.historyNamespace);
    }
    // Found even when started just above, so a capture started during speech and one started here
    // are handled alike.
    if (const auto found = earlyCloudCaptures_.find(requestID); found != earlyCloudCaptures_.end()) {
        run.captureTask = found->second;
    }
    run.sampleCount = arguments.samples.size();
    if (arguments.preparedEncoding) {
        run.encoding = std::move(*arguments.preparedEncoding);
        arguments.preparedEncoding.reset();
    } else {
        run.encoding = startEncoding(requestID, std::move(arguments.samples),
                                     arguments.postReleaseCaptureTailMilliseconds, arguments.sampleRate);
    }
    // With a prepared encoding the samples were never moved, so clearing them here is what
    // releases them.
    arguments.samples = {};
    run.arguments = std::move(arguments);

    std::exception_ptr failure;
    try {
        // On success runPipeline ends on main, because attemptRun hops there before returning, so
        // endRequest runs on main.
        auto response = co_await runPipeline(run);
        endRequest(&run.encoding.task, requestID);
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure may surface on another executor, and endRequest touches earlyCloudCaptures_, so it
    // runs only after the hop to main.
    co_await concurrency::hopTo(*environment_.main);
    endRequest(&run.encoding.task, requestID);
    std::rethrow_exception(failure);
}

// The order matters: the capture decides the client, the client the lease, and routing needs both.
// Records and delivery hooks are armed before the request is dispatched.
concurrency::Task<TranscriptionResponse> TranscriptionManager::runPipeline(PipelineRun& run) {
    co_await takeOverCapture(run);
    co_await prepareRunClient(run);
    co_await resolveRunLease(run);
    co_await awaitRunEncoding(run);
    co_await routeRun(run);
    co_await armRunDelivery(run);
    co_await dispatchRun(run);
    co_return co_await attemptRun(run);
}

// Waits for the capture with this run's cancellation forwarded to it. A capture that yields
// nullopt, or a run without a deadline, leaves the plain path to later steps. Otherwise the
// capture's lease is authorized against the deadline and a first record is persisted. The client
// is then re-armed with capturePreparedHook instead of refuseEarlyDelivery.
concurrency::Task<void> TranscriptionManager::takeOverCapture(PipelineRun& run) {
    if (!run.captureTask) {
        co_return;
    }
    const auto& arguments = run.arguments;
    {
        const auto task = *run.captureTask;
        concurrency::CancellationHandlerScope forward([task] { task.cancel(); });
        run.capture = co_await task;
    }
    if (!run.capture || !arguments.cloudDeadline) {
        co_return;
    }
    auto lease = co_await run.capture->client->authorizeTranscription(run.capture->lease, *arguments.cloudDeadline);
    co_await concurrency::hopTo(*environment_.main);
    if (!earlyCloudCaptures_.contains(arguments.requestID)) {
        throw concurrency::CancellationError();
    }
    concurrency::throwIfCancelled();
    run.capture->lease = std::move(lease);
    if (!arguments.historyNamespace || !onCloudDictationPrepared_) {
        co_return;
    }
    const auto now = ReferenceDate::fromWall(environment_.clocks->wallNow());
    // Example: 20 s left on the deadline puts the first expiry 20 s plus kExpiryGraceSeconds after
    // now.
    const auto firstExpiry = now.advanced(arguments.cloudDeadline->remainingSeconds(*environment_.clocks) +
                                          CloudDictationPendingRecord::kExpiryGraceSeconds);
    run.firstRecordExpiresAt = firstExpiry;
    co_await notifyCloudDictationPrepared(
        pipelinePendingRecord(run.recordFacts(), arguments.requestID, std::nullopt, firstExpiry),
        *arguments.historyNamespace, onCloudDictationPrepared_);
    std::optional<EndpointSelector::DeliveryFallback> fallback;
    // The fallback comes from the manager's current selector, while the route and reported
    // selector stay the capture's own.
    if (auto selector = endpointSelector_) {
        fallback = co_await selector->deliveryFallback(run.capture->client->endpoint());
    }
    co_await armDelivery(run.capture->client, run.capture->selector, run.capture->route, std::move(fallback),
                         capturePreparedHook(run));
}

// Reuses the capture's client when there is one. The hop to main is needed because prepareClient
// may finish elsewhere.
concurrency::Task<void> TranscriptionManager::prepareRunClient(PipelineRun& run) {
    if (run.capture) {
        run.client = run.capture->client;
    } else {
        run.client = co_await prepareClient();
    }
    co_await concurrency::hopTo(*environment_.main);
    checkDeadline(run.arguments.cloudDeadline);
    run.clientPreparedMs = uptimeMillis();
    logger().info("pipeline_client_prepared",
                  {{"request_id", run.arguments.requestID.upperString()},
                   {"prep_client_ms", run.clientPreparedMs - run.enteredMs},
                   {"release_to_client_prepared_ms", run.sinceRelease(run.clientPreparedMs)}});
}

// A capture's lease is used as is, since takeOverCapture already authorized it. Otherwise the
// client's credential becomes the lease, and none yields nullopt.
concurrency::Task<std::optional<TranscriptionAuthorizationLease>>
TranscriptionManager::resolveRequestLease(std::shared_ptr<TranscriptionClient> client,
                                          std::optional<EarlyCloudCapture> capture) {
    if (capture) {
        co_return capture->lease;
    }
    const auto credential = co_await client->resolveCredentialIdentity();
    if (!credential) {
        co_return std::nullopt;
    }
    co_return TranscriptionAuthorizationLease{credential->token, credential->principal};
}

// The request ID is the operation ID while the lease resolves, and the time spent feeds
// authorization_lease_ms. With a history namespace, a missing lease or one of another account
// cancels the run. Without one, a missing lease is allowed.
concurrency::Task<void> TranscriptionManager::resolveRunLease(PipelineRun& run) {
    const auto& arguments = run.arguments;
    run.leaseStartSeconds = uptimeSeconds();
    run.lease = co_await FriendFlowDiagnostic::currentOperationID().withValue(
        std::optional<platform::Uuid>(arguments.requestID), resolveRequestLease(run.client, run.capture));
    co_await concurrency::hopTo(*environment_.main);
    run.leaseEndSeconds = uptimeSeconds();
    if (arguments.historyNamespace) {
        const bool sameAccount =
            run.lease && run.lease->matchesHistoryNamespace(*arguments.historyNamespace, namespaceOfToken().function());
        if (!sameAccount) {
            throw concurrency::CancellationError();
        }
    }
    checkDeadline(arguments.cloudDeadline);
}

// Waits for the encoding with cancellation forwarded, then handles its failure on main. A
// cancellation becomes a fresh CancellationError, and any other error is logged and turned into a
// transport error. An empty upload ends the run with emptyAudio. On success the request is filled
// from the arguments and the encoding.
concurrency::Task<void> TranscriptionManager::awaitRunEncoding(PipelineRun& run) {
    const auto& arguments = run.arguments;
    std::exception_ptr failure;
    {
        const auto task = run.encoding.task;
        concurrency::CancellationHandlerScope forward([task] { task.cancel(); });
        try {
            run.encoded = co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    co_await concurrency::hopTo(*environment_.main);
    if (failure) {
        if (pipelineErrorIsCancellation(failure)) {
            throw concurrency::CancellationError();
        }
        const auto description = pipelineErrorDescription(failure);
        logger().error("Audio encoding failed:", {{"error", description}});
        throw TranscriptionClientError::transportError(description);
    }
    concurrency::throwIfCancelled();
    checkDeadline(arguments.cloudDeadline);
    const auto& encoded = *run.encoded;
    logger().info("audio_encoding", {{"request_id", arguments.requestID.upperString()},
                                     {"input_samples", static_cast<std::int64_t>(run.sampleCount)},
                                     {"sample_rate", static_cast<std::int64_t>(arguments.sampleRate)},
                                     {"output_bytes", static_cast<std::int64_t>(encoded.upload.size())},
                                     {"encoding_ms", encoded.finishedUptimeMillis - run.encoding.startedUptimeMillis},
                                     {"release_to_encoding_done_ms", run.sinceRelease(encoded.finishedUptimeMillis)}});
    if (encoded.upload.empty()) {
        throw TranscriptionClientError::emptyAudio();
    }
    checkDeadline(arguments.cloudDeadline);

    auto& request = run.request;
    request.requestID = arguments.requestID;
    request.audioData = encoded.upload;
    request.audioDurationSeconds = run.audioDurationSeconds();
    request.fileName = "dictation-" + arguments.requestID.upperString() + ".m4a";
    request.mimeType = "audio/mp4";
    request.language = arguments.language;
    request.prompt = arguments.prompt;
    request.clientAppBundleID = arguments.clientAppBundleID;
    request.speechEvidence = encoded.evidence;
    request.textProcessingMode = arguments.textProcessingMode;
    request.textStyle = arguments.textStyle;
    request.transcriptionModel = TranscriptionModel::tavrin;
    // The raw tick count of the uptime clock is stored unconverted.
    request.uploadSequenceStartedNs =
        static_cast<std::uint64_t>(environment_.clocks->uptime().time_since_epoch().count());
    request.clientAttemptNumber = 1;
    request.onHTTPAttempt = arguments.onHTTPAttempt;
    request.insertionSnapshot = arguments.insertionSnapshot;
    request.cloudDeadline = arguments.cloudDeadline;
}

// A capture's selector and route are reused without asking the selector again. Otherwise the route
// is fetched and the selector identity compared, since an unload during the await must cancel.
concurrency::Task<void> TranscriptionManager::routeRun(PipelineRun& run) {
    run.selector = run.capture ? run.capture->selector : endpointSelector_;
    if (run.capture) {
        run.route = run.capture->route;
    } else if (run.selector) {
        const auto identity = endpointSelectorIdentity_;
        run.route = co_await run.selector->dispatchRoute(run.arguments.requestID);
        co_await concurrency::hopTo(*environment_.main);
        if (identity != endpointSelectorIdentity_) {
            throw concurrency::CancellationError(); // unloaded while it routed; the selector is being stopped
        }
    }
    if (run.selector && endpointSelector_ != run.selector) {
        throw concurrency::CancellationError(); // the selector was replaced while it routed
    }
    // For a routed run with a backend bearer token, the manager's client is reused when its
    // endpoint is the route url. Otherwise a relay client for that url is made.
    if (!run.capture && run.route && backendBearerToken_) {
        auto current = std::dynamic_pointer_cast<OpenAITranscriptionClient>(client_);
        if (current && current->endpoint() == run.route->url) {
            run.client = current;
        } else {
            run.client = makeRelayClient(run.route->url, *backendBearerToken_);
        }
    }
}

// Without an early capture: the pending record goes to the coordinator directly and the upload's client is armed for
// the cloud-dictation road here.
concurrency::Task<void> TranscriptionManager::armRunDelivery(PipelineRun& run) {
    const auto& arguments = run.arguments;
    auto relay = std::dynamic_pointer_cast<OpenAITranscriptionClient>(run.client);
    // Skipped with a capture, since takeOverCapture armed it, and also for non-relay clients, runs
    // without a deadline or callback, and runs without a lease.
    if (run.capture || !relay || !arguments.cloudDeadline || !onCloudDictationPrepared_ || !run.lease) {
        co_return;
    }
    // The namespace comes from the lease token, and a token that maps to none arms nothing.
    const auto namespaceDirectory = namespaceOfToken()(run.lease->token);
    if (!namespaceDirectory) {
        co_return;
    }
    std::optional<EndpointSelector::DeliveryFallback> fallback;
    if (run.selector) {
        fallback = co_await run.selector->deliveryFallback(relay->endpoint());
        co_await concurrency::hopTo(*environment_.main);
    }
    auto callback = onCloudDictationPrepared_;
    const auto now = ReferenceDate::fromWall(environment_.clocks->wallNow());
    const auto firstExpiry = now.advanced(arguments.cloudDeadline->remainingSeconds(*environment_.clocks) +
                                          CloudDictationPendingRecord::kExpiryGraceSeconds);
    run.firstRecordExpiresAt = firstExpiry;
    // Unlike notifyCloudDictationPrepared, this call has no map guards around it.
    co_await callback(pipelinePendingRecord(run.recordFacts(), arguments.requestID, std::nullopt, firstExpiry),
                      *namespaceDirectory);
    co_await armDelivery(relay, run.selector, run.route, std::move(fallback),
                         pipelinePreparedHook(run, *namespaceDirectory, std::move(callback)));
}

// Logs and reports the timings the run collected. Timings with a negative release-relative value,
// as when the release is unknown, are left out of the telemetry fields. The lease duration is
// truncated to ms, so 0.1239 s gives 123.
concurrency::Task<void> TranscriptionManager::dispatchRun(PipelineRun& run) {
    const auto& arguments = run.arguments;
    const auto& encoded = *run.encoded;
    run.routeLabel = routeLabel(TranscriptionModel::tavrin, run.route);
    run.dispatchMs = uptimeMillis();
    logger().info("pipeline_http_dispatch", {{"request_id", arguments.requestID.upperString()},
                                             {"endpoint_label", run.routeLabel},
                                             {"release_to_http_dispatch_ms", run.sinceRelease(run.dispatchMs)},
                                             {"encoding_to_http_ms", run.dispatchMs - encoded.finishedUptimeMillis}});
    ClientPipelineTimings timings;
    timings.releaseToManagerEnteredMs = run.sinceRelease(run.enteredMs);
    timings.prepClientMs = run.clientPreparedMs - run.enteredMs;
    timings.releaseToClientPreparedMs = run.sinceRelease(run.clientPreparedMs);
    timings.encodingMs = encoded.finishedUptimeMillis - run.encoding.startedUptimeMillis;
    timings.releaseToEncodingDoneMs = run.sinceRelease(encoded.finishedUptimeMillis);
    timings.inputSamples = static_cast<std::int64_t>(run.sampleCount);
    timings.outputBytes = static_cast<std::int64_t>(encoded.upload.size());
    timings.endpointLabel = run.routeLabel;
    timings.releaseToHttpDispatchMs = run.sinceRelease(run.dispatchMs);
    timings.encodingToHttpMs = run.dispatchMs - encoded.finishedUptimeMillis;
    if (arguments.onPipelineTimings) {
        arguments.onPipelineTimings(timings);
    }
    TelemetryTimingFields fields{
        {"prep_client_ms", timings.prepClientMs},
        {"encoding_ms", timings.encodingMs},
        {"encoding_to_http_ms", timings.encodingToHttpMs},
        {"authorization_lease_ms", static_cast<std::int64_t>((run.leaseEndSeconds - run.leaseStartSeconds) * 1000.0)},
    };
    const std::pair<const char*, std::int64_t> releaseRelative[] = {
        {"release_to_manager_entered_ms", timings.releaseToManagerEnteredMs},
        {"release_to_client_prepared_ms", timings.releaseToClientPreparedMs},
        {"release_to_encoding_done_ms", timings.releaseToEncodingDoneMs},
        {"release_to_client_handoff_ms", timings.releaseToHttpDispatchMs},
    };
    for (const auto& [key, value] : releaseRelative) {
        if (value >= 0) {
            fields[key] = value;
        }
    }
    DictationStageTelemetryFields stage;
    stage.phase = DictationTelemetryPhase::pipeline;
    stage.endpointLabel = run.routeLabel;
    if (run.route) {
        stage.routingSnapshot = run.route->routingSnapshot;
    }
    co_await run.client->recordPipelineTelemetry(arguments.requestID, std::move(fields), std::move(stage));
    co_await concurrency::hopTo(*environment_.main);
}

// Each attempt first checks cancellation and the deadline, then stamps its attempt number on the
// request. A relay client gets the lease with each request. Failures are retried with backoff
// while TransientRetryPolicy allows. A final transport failure on a direct route of the
// still-current selector demotes that route without waiting.
concurrency::Task<TranscriptionResponse> TranscriptionManager::attemptRun(PipelineRun& run) {
    const auto& arguments = run.arguments;
    const auto requestID = arguments.requestID.upperString();
    const int maxAttempts = environment_.defaults ? TransientRetryPolicy::maxAttempts(*environment_.defaults)
                                                  : TransientRetryPolicy::kAttemptsWhenEnabled;
    const bool retryAllowed =
        TransientRetryPolicy::retryAllowed(backendBearerResolver_ != nullptr, backendBearerToken_.value_or(""));
    auto relay = std::dynamic_pointer_cast<OpenAITranscriptionClient>(run.client);
    int attempt = 0;
    while (true) {
        concurrency::throwIfCancelled();
        checkDeadline(arguments.cloudDeadline);
        ++attempt;
        const auto attemptStart = uptimeMillis();
        std::exception_ptr failure;
        std::optional<TranscriptionResponse> response;
        try {
            auto request = run.request.withClientAttemptNumber(attempt);
            if (relay) {
                response = co_await relay->transcribe(std::move(request), run.lease);
            } else {
                response = co_await run.client->transcribe(std::move(request));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        co_await concurrency::hopTo(*environment_.main);
        if (response) {
            auto managerClient = std::dynamic_pointer_cast<OpenAITranscriptionClient>(client_);
            // A relay client other than the manager's hands its telemetry authorization over to
            // the manager's client once a response arrives.
            if (relay && managerClient && relay != managerClient) {
                co_await relay->releaseTelemetryAuthorization(arguments.requestID, managerClient);
                co_await concurrency::hopTo(*environment_.main);
            }
            if (attempt > 1) {
                logger().info("transcribe_retry_succeeded", {{"request_id", requestID}, {"attempt", attempt}});
            }
            co_return std::move(*response);
        }
        // A cancelled task rethrows the attempt's own failure rather than retrying.
        if (concurrency::isCancelled()) {
            std::rethrow_exception(failure);
        }
        const auto failedElapsed = uptimeMillis() - attemptStart;
        // retryAllowed also depends on whether a bearer resolver exists and on the current bearer
        // token.
        if (TransientRetryPolicy::retryEligible(attempt, maxAttempts, failure, failedElapsed, retryAllowed)) {
            const auto backoff = TransientRetryPolicy::backoffMsAfterAttempt(attempt);
            logger().notice("transcribe_retry", {{"request_id", requestID},
                                                 {"attempt", attempt},
                                                 {"failed_elapsed_ms", failedElapsed},
                                                 {"backoff_ms", backoff},
                                                 {"status", TransientRetryPolicy::failureReason(failure)}});
            co_await concurrency::sleepFor(std::chrono::milliseconds(backoff));
            continue;
        }
        if (TransientRetryPolicy::isTransportFailure(failure) && run.selector && endpointSelector_ == run.selector &&
            run.route && run.route->isDirect) {
            // Not awaited: the demotion must not hold up the failure.
            (void)scope().spawn(
                *environment_.main,
                concurrency::keepingAlive(
                    run.selector, run.selector->reportTransportResult(
                                      EndpointSelector::ActiveChangeReason::transportError, run.route->generation)));
        }
        if (attempt > 1) {
            logger().error("transcribe_retry_exhausted", {{"request_id", requestID},
                                                          {"attempts", attempt},
                                                          {"status", TransientRetryPolicy::failureReason(failure)}});
        }
        std::rethrow_exception(failure);
    }
}

// A dead manager cancels the notification. guarded runs the callback inside the map and
// cancellation checks, while an unguarded call runs the callback directly.
concurrency::Task<void> TranscriptionManager::notifyPrepared(std::weak_ptr<TranscriptionManager> weakManager,
                                                             CloudDictationPendingRecord record,
                                                             std::string namespaceDirectory,
                                                             CloudDictationPreparedCallback callback, bool guarded) {
    auto manager = weakManager.lock();
    if (!manager) {
        throw concurrency::CancellationError();
    }
    co_await concurrency::hopTo(*manager->environment_.main);
    if (guarded) {
        co_await manager->notifyCloudDictationPrepared(std::move(record), std::move(namespaceDirectory),
                                                       std::move(callback));
    } else {
        co_await callback(std::move(record), std::move(namespaceDirectory));
    }
}

// The expiry is computed when the client reports the reference, from the deadline time left then
// plus kExpiryGraceSeconds. Without a deadline only the grace counts. A missing namespace is
// passed as "".
OpenAITranscriptionClient::DeliveryPreparedHook TranscriptionManager::capturePreparedHook(const PipelineRun& run) {
    return [weakManager = weak_from_this(), facts = run.recordFacts(), deadline = run.arguments.cloudDeadline,
            namespaceDirectory = run.arguments.historyNamespace.value_or(""), callback = onCloudDictationPrepared_,
            clocks = environment_.clocks](platform::Uuid requestID, CloudDictationReference reference) {
        const auto now = ReferenceDate::fromWall(clocks->wallNow());
        const double remaining = deadline ? deadline->remainingSeconds(*clocks) : 0.0;
        auto record = pipelinePendingRecord(facts, requestID, reference,
                                            now.advanced(remaining + CloudDictationPendingRecord::kExpiryGraceSeconds));
        return notifyPrepared(weakManager, std::move(record), namespaceDirectory, callback, true);
    };
}

// Every record from this hook keeps the first record's expiry, or the run's entry date when none
// was set. It is unguarded, matching the unguarded first record in armRunDelivery.
OpenAITranscriptionClient::DeliveryPreparedHook
TranscriptionManager::pipelinePreparedHook(const PipelineRun& run, std::string namespaceDirectory,
                                           CloudDictationPreparedCallback callback) {
    return [weakManager = weak_from_this(), facts = run.recordFacts(),
            expiresAt = run.firstRecordExpiresAt.value_or(run.entryDate),
            namespaceDirectory = std::move(namespaceDirectory),
            callback = std::move(callback)](platform::Uuid requestID, CloudDictationReference reference) {
        auto record = pipelinePendingRecord(facts, requestID, reference, expiresAt);
        return notifyPrepared(weakManager, std::move(record), namespaceDirectory, callback, false);
    };
}

} // namespace orvane
