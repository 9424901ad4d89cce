/*
 * Sends one transcription request and returns the parsed reply. transcribe picks a bearer token
 * from a lease, the resolver or the static key, posts any pipeline telemetry queued for the
 * request ID, and counts the call in inFlightTranscribes_ while transcribeCounted runs.
 * transcribeCounted builds a multipart POST and sends it one of two ways: through the cloud
 * delivery object, raced against the request's deadline, or as a direct streaming upload watched
 * by an HTTPMetricsCollector. Both ways finish in handleTranscriptionResponse. The code hops back
 * to environment_.queue after each await before it reads or changes client state again.
 */
#include "concurrency/Cancellation.h"
#include "orvane/transcription/BatchWebSocketUploadError.h"
#include "orvane/transcription/BoundedBodyReader.h"
#include "orvane/transcription/CloudDictationDelivery.h"
#include "orvane/transcription/HTTPMetricsCollector.h"
#include "orvane/transcription/MultipartBody.h"
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "orvane/transcription/TranscriptionFormFields.h"
#include "platform/network/HttpAsync.h"
#include "platform/network/HttpUrl.h"

#include <cmath>
#include <string_view>

namespace orvane {
namespace {

// transcriptionTimeoutSeconds gives fractional seconds from the audio length and the model.
// duration_cast truncates them to the Duration's resolution instead of rounding.
concurrency::Duration uploadTimeoutOf(const TranscriptionRequest& request) {
    const double seconds = transcriptionTimeoutSeconds(request.audioDurationSeconds, request.transcriptionModel);
    return std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(seconds));
}

// Views the audio bytes as characters without copying them, so the view is only valid while
// request.audioData is alive. transcribeCounted uses it in writeMultipartBody before the request
// is moved anywhere.
std::string_view audioView(const AudioBytes& audio) {
    return {reinterpret_cast<const char*>(audio.data()), audio.size()};
}

// Holds only a weak reference, so the delivery callback never keeps the client alive. Once the
// client is gone, delivery is reported as inactive.
concurrency::Task<bool> askDeliveryActive(std::weak_ptr<OpenAITranscriptionClient> weak) {
    auto client = weak.lock();
    if (!client) {
        co_return false;
    }
    co_return co_await client->isDeliveryActive();
}

// Only URL-loading HttpErrors get a specific code; code 7, for example, gives "url_7". Any other
// HttpError domain and any other exception type fall through to "transport_error".
std::string transportErrorCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpError& httpError) {
        if (httpError.domain() == platform::HttpErrorDomain::urlLoading) {
            return "url_" + std::to_string(httpError.code());
        }
    } catch (...) {
    }
    return "transport_error";
}

// Produces readable text for any exception: the HttpError description, what() for standard
// exceptions, and a fixed phrase for anything else.
std::string localizedDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpError& httpError) {
        return httpError.description();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

// True only when the exception is an HttpError that reports itself cancelled. failDirectUpload
// checks task cancellation separately.
bool isCancelledTransfer(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpError& httpError) {
        return httpError.isCancelled();
    } catch (...) {
        return false;
    }
}

// Tests the stored exception's dynamic type by rethrowing it, so types derived from E match too.
template <class E>
bool errorIs(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Overload without a lease, so the token comes from the resolver or from apiKey_.
concurrency::Task<TranscriptionResponse> OpenAITranscriptionClient::transcribe(TranscriptionRequest request) {
    co_return co_await transcribe(std::move(request), std::nullopt);
}

concurrency::Task<TranscriptionResponse>
OpenAITranscriptionClient::transcribe(TranscriptionRequest request,
                                      std::optional<TranscriptionAuthorizationLease> lease) {
    co_await concurrency::hopTo(*environment_.queue);
    // Empty audio is rejected before any telemetry is consumed or posted.
    if (request.audioData.empty()) {
        throw TranscriptionClientError::emptyAudio();
    }
    // Taken before token resolution, so time spent waiting on the resolver counts toward the setup
    // times measured later.
    const std::uint64_t startUptimeNs = uptimeNanoseconds();
    pruneExpiredTelemetryState();
    std::optional<PendingPipelineTelemetry> pipeline;
    // Pipeline telemetry for this request ID is used once: it is moved out and erased, so a second
    // call with the same ID posts none.
    if (const auto found = pendingPipelineTelemetry_.find(request.requestID);
        found != pendingPipelineTelemetry_.end()) {
        pipeline = std::move(found->second);
        pendingPipelineTelemetry_.erase(found);
    }

    std::string bearer;
    std::optional<FeedbackPrincipal> principal;
    // Token precedence is lease first, then resolver, then the static key. A lease's principal is
    // taken as-is, with no fallback.
    if (lease) {
        bearer = lease->token;
        principal = lease->authorityPrincipal;
    } else if (bearerResolver_) {
        // Works on a local copy, so replacing bearerResolver_ while this call is suspended does
        // not affect it.
        auto resolver = bearerResolver_;
        bearer = co_await resolver->resolve();
        // The resolver may resume on another executor, so the code returns to the queue before it
        // builds the principal.
        co_await concurrency::hopTo(*environment_.queue);
        principal = FeedbackPrincipal::fromAccessToken(bearer);
    } else {
        bearer = apiKey_;
        principal = FeedbackPrincipal::fromAccessToken(bearer);
        // A static key that does not parse as an access token still gets a principal, of the
        // legacyStatic kind.
        if (!principal) {
            principal = FeedbackPrincipal{FeedbackPrincipal::Kind::legacyStatic, std::string(kLegacyStaticIdentifier)};
        }
    }

    if (pipeline) {
        Json fields = attributionFields();
        fields["telemetry_phase"] = "pipeline";
        for (const auto& [key, value] : pipeline->fields) {
            fields[key] = value;
        }
        fields.update(pipeline->stageFields.telemetryDictionary());
        // Set a second time after the pipeline fields and stage fields are merged, so a same-named
        // key in them cannot override the phase.
        fields["telemetry_phase"] = "pipeline";
        postTelemetry(request.requestID, std::move(fields), "pipeline", bearer);
    }

    // Incremented on the queue. The exception is captured rather than allowed to escape, so the
    // matching decrement runs on success and on failure alike.
    ++inFlightTranscribes_;
    std::optional<TranscriptionResponse> response;
    std::exception_ptr failure;
    try {
        response =
            co_await transcribeCounted(std::move(request), std::move(bearer), std::move(principal), startUptimeNs);
    } catch (...) {
        failure = std::current_exception();
    }
    // Hop before the decrement, so the counter only changes on the queue.
    co_await concurrency::hopTo(*environment_.queue);
    --inFlightTranscribes_;
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return std::move(*response);
}

concurrency::Task<TranscriptionResponse>
OpenAITranscriptionClient::transcribeCounted(TranscriptionRequest request, std::string bearer,
                                             std::optional<FeedbackPrincipal> principal, std::uint64_t startUptimeNs) {
    co_await concurrency::hopTo(*environment_.queue);
    // A fresh boundary for every attempt, drawn from the environment's crypto source.
    const std::string boundary = makeMultipartBoundary(*environment_.crypto);
    platform::HttpRequest built;
    built.method = "POST";
    built.url = endpoint_;
    built.timeout = uploadTimeoutOf(request);
    // With an empty token, no Authorization header is sent at all.
    if (!bearer.empty()) {
        built.headers.set("Authorization", "Bearer " + bearer);
    }
    built.headers.set("Content-Type", multipartContentType(boundary));
    built.headers.set("X-Request-ID", request.requestID.upperString());
    // An ID is generated for every attempt, but it goes on the wire only when relay features are
    // enabled. It is still passed on to uploadDirect for the attempt diagnostics.
    const std::string attemptID = environment_.crypto->randomUuid().lowerString();
    if (backendRelayFeaturesEnabled_) {
        built.headers.set("X-Tavrin-Attempt-ID", attemptID);
        built.headers.set("X-Feedback-Stage-Capability", "2");
    }
    const MultipartFields baseFields{{"model", model_}, {"language", request.language}, {"response_format", "json"}};
    built.body = writeMultipartBody(boundary, baseFields, transcriptionFormFields(request, keepAliveURL_.has_value()),
                                    "file", request.fileName, request.mimeType, audioView(request.audioData));

    // The policy is checked before any network use, and a refusal surfaces as invalidResponse.
    if (!environment_.requestPolicy(built)) {
        throw TranscriptionClientError::invalidResponse();
    }

    // All five conditions must hold for the cloud path. For example, an acceptance build with a
    // deadline and prepared delivery still uploads directly.
    const bool cloudRoad = usesBackendRelay() && request.transcriptionModel == TranscriptionModel::tavrin &&
                           !environment_.isAcceptanceBuild && request.cloudDeadline.has_value() &&
                           static_cast<bool>(deliveryPrepared_);
    if (cloudRoad) {
        co_return co_await deliverThroughCloud(std::move(built), std::move(request), std::move(bearer),
                                               std::move(principal), startUptimeNs);
    }
    co_return co_await uploadDirect(std::move(built), std::move(request), std::move(bearer), std::move(principal),
                                    startUptimeNs, attemptID);
}

concurrency::Task<TranscriptionResponse>
OpenAITranscriptionClient::deliverThroughCloud(platform::HttpRequest built, TranscriptionRequest request,
                                               std::string bearer, std::optional<FeedbackPrincipal> principal,
                                               std::uint64_t startUptimeNs) {
    CloudDictationDelivery::Inputs inputs;
    inputs.relayURL = deliveryFallbackURL_;
    inputs.endpoint = endpoint_;
    inputs.baseRequest = std::move(built);
    inputs.deadline = *request.cloudDeadline;
    // Lets the delivery ask whether delivery is still active without keeping the client alive.
    inputs.isDeliveryActive = [weak = weak_from_this()] { return askDeliveryActive(weak); };
    inputs.routeLabels = CloudDictationDelivery::RouteLabels(deliveryRouteLabels_.begin(), deliveryRouteLabels_.end());
    inputs.onHTTPAttempt = request.onHTTPAttempt;
    inputs.requestID = request.requestID;
    inputs.urlSession = connection_->session();
    inputs.recordReference = deliveryPrepared_;
    const auto deadline = *request.cloudDeadline;
    auto delivery = delivery_;
    // raceDeadline bounds the delivery's fallback chain by the request's cloud deadline.
    auto completed =
        co_await CloudDictationWire::raceDeadline(deadline, delivery->submitWithAcceptanceFallback(std::move(inputs)));
    co_await concurrency::hopTo(*environment_.queue);

    const std::uint64_t nowNs = uptimeNanoseconds();
    ResponseTiming timing;
    // On this path, setup time covers everything from the start of transcribe to delivery
    // completion; for example, 2,500,000,000 ns becomes 2500 ms.
    timing.requestSetupMs = static_cast<std::int64_t>((nowNs - startUptimeNs) / 1'000'000);
    timing.responseReceivedUptimeNs = nowNs;
    // There is no collector on this path. The delivery's receipt is passed through instead.
    auto response = co_await handleTranscriptionResponse(std::move(completed.data), std::move(completed.response),
                                                         std::move(request), std::move(bearer), std::move(principal),
                                                         nullptr, timing, completed.receipt);
    co_await concurrency::hopTo(*environment_.queue);
    // The relay-used hook runs only after the response has been handled without throwing.
    if (completed.relayUsed && deliveryRelayUsed_) {
        auto hook = deliveryRelayUsed_;
        co_await hook();
        co_await concurrency::hopTo(*environment_.queue);
    }
    co_return response;
}

concurrency::Task<TranscriptionResponse>
OpenAITranscriptionClient::uploadDirect(platform::HttpRequest built, TranscriptionRequest request, std::string bearer,
                                        std::optional<FeedbackPrincipal> principal, std::uint64_t startUptimeNs,
                                        std::string attemptID) {
    auto collector =
        HTTPMetricsCollector::make(*environment_.clocks, uptimeNanoseconds(), true, environment_.redirects);
    // A body of unknown length is reported as 0 expected bytes.
    const std::int64_t expectedBodyBytes = built.knownBodyLength().value_or(0);
    const std::uint64_t dispatchDelayNs = uptimeNanoseconds() - startUptimeNs;
    std::optional<std::int64_t> keepAliveAgeMs;
    if (lastPingSuccessUptimeMs_) {
        keepAliveAgeMs = uptimeMillisecondsRounded() - *lastPingSuccessUptimeMs_;
    }

    std::exception_ptr failure;
    try {
        // The first check applies to any deadline. The relay branch checks again right before it
        // reads the remaining budget.
        if (request.cloudDeadline) {
            request.cloudDeadline->checkRemaining(*environment_.clocks);
        }
        if (usesBackendRelay() && request.transcriptionModel == TranscriptionModel::tavrin && request.cloudDeadline) {
            request.cloudDeadline->checkRemaining(*environment_.clocks);
            const std::int64_t remaining = request.cloudDeadline->remainingMilliseconds(*environment_.clocks);
            // The timeout becomes the remaining budget; for example, 4200 ms left sets a 4200 ms
            // timeout and a remaining-ms header of "4200".
            built.timeout = std::chrono::milliseconds(remaining);
            built.headers.set("X-Tavrin-Budget", "deadline-v1");
            built.headers.set("X-Tavrin-Deadline-Remaining-Ms", std::to_string(remaining));
            built.headers.set("X-Tavrin-Policy-Version", std::to_string(request.cloudDeadline->policy.revision));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // failDirectUpload throws on every path, so execution never continues past a failure.
    if (failure) {
        failDirectUpload(failure, request, *collector, std::nullopt, expectedBodyBytes, attemptID);
    }

    // Redirects are decided by the collector: followed only within the request's origin.
    built.redirectPolicy = platform::HttpRedirectPolicy::ask;
    auto session = connection_->session();
    std::optional<platform::HttpStreamingResponse> stream;
    try {
        // The exception is captured instead of handled here, because the hop back to the queue
        // must happen before failDirectUpload runs.
        stream.emplace(co_await platform::openStream(*session, std::move(built), collector->taskDelegate()));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await concurrency::hopTo(*environment_.queue);
    if (failure) {
        failDirectUpload(failure, request, *collector, std::nullopt, expectedBodyBytes, attemptID);
    }
    // stream is engaged here, because a failure to open it has already thrown.
    const int status = stream->response.statusCode;
    std::string body;
    try {
        // The body is capped at kResponseBodyLimit. The deadline is checked again afterwards, so a
        // body that arrives late still fails as a deadline overrun.
        body = co_await readBoundedBody(stream->body, kResponseBodyLimit);
        if (request.cloudDeadline) {
            request.cloudDeadline->checkRemaining(*environment_.clocks);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await concurrency::hopTo(*environment_.queue);
    // The body stream is cancelled after the read, whether the read succeeded or not.
    stream->body.cancel();
    if (failure) {
        // The response head has arrived by now, so its status goes into the failure report.
        failDirectUpload(failure, request, *collector, status, expectedBodyBytes, attemptID);
    }
    const std::uint64_t receivedNs = uptimeNanoseconds();

    // Any read body counts as responded, whatever its HTTP status. handleTranscriptionResponse
    // decides what the status means.
    const auto snapshot = collector->metricsMetadata(ClientHTTPAttemptDiagnostic::Outcome::responded, nullptr);
    reportAttempt(request, ClientHTTPAttemptDiagnostic::Outcome::responded, status, expectedBodyBytes, snapshot,
                  attemptID);
    logHTTPMetrics(*collector, stream->response, static_cast<std::int64_t>(request.audioData.size()), request);

    ResponseTiming timing;
    timing.requestSetupMs = static_cast<std::int64_t>(dispatchDelayNs / 1'000'000);
    timing.keepAliveAgeMs = keepAliveAgeMs;
    timing.responseReceivedUptimeNs = receivedNs;
    auto response = std::move(stream->response);
    co_return co_await handleTranscriptionResponse(std::move(body), std::move(response), std::move(request),
                                                   std::move(bearer), std::move(principal), collector, timing,
                                                   std::nullopt);
}

// Reports a failed direct attempt and then always throws: cancellation, client errors, deadline
// overruns and transport errors each leave differently.
void OpenAITranscriptionClient::failDirectUpload(std::exception_ptr error, const TranscriptionRequest& request,
                                                 HTTPMetricsCollector& collector, std::optional<int> status,
                                                 std::int64_t expectedBodyBytes, std::string_view attemptID) {
    // Deadline overruns are rethrown before any attempt diagnostic is built or reported.
    if (errorIs<CloudDictationDeadlineExceeded>(error)) {
        std::rethrow_exception(error);
    }
    const bool taskCancelled = concurrency::isCancelled();
    const bool transferCancelled = isCancelledTransfer(error);
    // Cancellation of either the task or the transfer is reported as cancelled and then rethrown
    // as CancellationError.
    const auto outcome = taskCancelled || transferCancelled ? ClientHTTPAttemptDiagnostic::Outcome::cancelled
                                                            : ClientHTTPAttemptDiagnostic::Outcome::failed;
    const auto snapshot = collector.metricsMetadata(outcome, error);
    reportAttempt(request, outcome, status, expectedBodyBytes, snapshot, attemptID);
    if (taskCancelled || transferCancelled) {
        throw concurrency::CancellationError();
    }
    // Errors that are already client-level are reported and rethrown unchanged, with no session
    // rebuild.
    if (errorIs<TranscriptionClientError>(error) || errorIs<BatchWebSocketUploadError>(error)) {
        std::rethrow_exception(error);
    }
    const auto host = platform::HttpUrl::parse(endpoint_);
    environment_.logger.error("Transport error on attempt",
                              {{"attempt", static_cast<std::int64_t>(request.clientAttemptNumber)},
                               {"request_id", request.requestID.upperString()},
                               {"route_host", host && !host->host.empty() ? host->host : std::string("unknown")},
                               {"code", transportErrorCode(error)},
                               {"note", std::string_view("Rebuilding session before the manager-owned retry."),
                                platform::Privacy::publicValue}});
    // Any other error rebuilds the URL session and is rethrown as
    // transportErrorAfterSessionRefresh, carrying the original description.
    rebuildURLSessionNow("transport_error");
    throw TranscriptionClientError::transportErrorAfterSessionRefresh(localizedDescription(error));
}

DiagnosticFields OpenAITranscriptionClient::transportMetadata(const HTTPAttemptMetricsSnapshot& snapshot,
                                                              std::string_view attemptID, int attemptNumber) const {
    DiagnosticFields metadata = snapshot.metadata;
    metadata["http_attempt_id"] = std::string(attemptID);
    // The route label is looked up by the current endpoint and falls back to "unknown".
    const auto label = deliveryRouteLabels_.find(endpoint_);
    metadata["http_route"] = label != deliveryRouteLabels_.end() ? label->second : std::string("unknown");
    // Only attempt number 1 is "selected_primary". Every other number, including 0, reads "retry".
    metadata["http_launch_reason"] = attemptNumber == 1 ? "selected_primary" : "retry";
    return metadata;
}

void OpenAITranscriptionClient::reportAttempt(const TranscriptionRequest& request,
                                              ClientHTTPAttemptDiagnostic::Outcome outcome, std::optional<int> status,
                                              std::int64_t expectedBodyBytes,
                                              const HTTPAttemptMetricsSnapshot& snapshot,
                                              std::string_view attemptID) const {
    // Without a callback, no diagnostic is built at all.
    if (!request.onHTTPAttempt) {
        return;
    }
    auto diagnostic = ClientHTTPAttemptDiagnostic::fromSnapshot(outcome, request.clientAttemptNumber, status,
                                                                expectedBodyBytes, snapshot);
    // A failure after the head (an oversized body) still names the status that had arrived.
    diagnostic.httpStatus = status;
    diagnostic.transportMetadata = transportMetadata(snapshot, attemptID, request.clientAttemptNumber);
    request.onHTTPAttempt(diagnostic);
}

} // namespace orvane
