/*
 * Sends one submit attempt of a dictation and reports it. submit first checks deadline and
 * cancellation and reserves a place in the shared budget; anything thrown up to then comes back as
 * a Failed event with no diagnostic. Once dispatched, the base request goes to the submit path
 * under a fresh attempt identifier, the attempt is reported through onHTTPAttempt when one is
 * given, with timing and route metadata, and the request's outcome returns as a Response or Failed
 * event instead of being thrown.
 */
#include "concurrency/Cancellation.h"
#include "orvane/transcription/CloudDictationDelivery.h"
#include "orvane/transcription/HTTPMetricsCollector.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::int64_t kLongestReleaseIntervalMs = 120'000;

// Base URLs without a label are reported as "unknown".
std::string routeLabel(const CloudDictationDelivery::RouteLabels& labels, std::string_view baseURL) {
    const auto found = labels.find(baseURL);
    return found == labels.end() ? "unknown" : found->second;
}

// Milliseconds from the start of the dictation's time budget to now, 0...120,000.
std::int64_t releaseToNowMs(const CloudDictationDeadline& deadline, const concurrency::Clocks& clocks) {
    // Release is the deadline minus the total budget: with a 30,000 ms budget expiring at T+30,000
    // and now at T+4,200, the result is 4,200; times before release give 0.
    const auto release = deadline.expiresAt - std::chrono::milliseconds(deadline.policy.totalBudgetMilliseconds);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clocks.continuousNow() - release);
    return std::clamp<std::int64_t>(elapsed.count(), 0, kLongestReleaseIntervalMs);
}

// The submit request: the upload as the base request has it, sent to the endpoint's submit call as a new attempt of
// the same request. Operation headers belong to the staged route and never go with a submit.
platform::HttpRequest submitRequest(const platform::HttpRequest& baseRequest, std::string_view baseURL,
                                    const platform::Uuid& requestID, const std::string& attemptID) {
    // Copies the whole base request, body included, so the submit sends the same audio.
    platform::HttpRequest request = baseRequest;
    request.url = CloudDictationWire::operationURL(baseURL, CloudDictationWire::kSubmitPath, std::nullopt);
    request.headers.set("X-Request-ID", requestID.lowerString());
    request.headers.remove("X-Tavrin-Epoch");
    request.headers.remove("X-Tavrin-Operation-ID");
    request.headers.set("X-Tavrin-Attempt-ID", attemptID);
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    return request;
}

} // namespace

concurrency::Task<CloudDictationWire::UploadEvent>
CloudDictationDelivery::submit(const Inputs& inputs, CloudDictationWire::SubmitBudget& budget, std::string baseURL,
                               std::string launchReason) {
    int attemptNumber = 0;
    try {
        inputs.deadline.checkRemaining(clocks_);
        if (!co_await isActive(inputs)) {
            throw concurrency::CancellationError();
        }
        // Throws Failure::finished when both places are taken; caught below, so a refused attempt
        // becomes a Failed event and sends nothing.
        attemptNumber = co_await budget.reserve();
        // Checked again because the reservation suspends; a place reserved by a task cancelled
        // here stays taken.
        if (!co_await isActive(inputs)) {
            throw concurrency::CancellationError();
        }
        concurrency::throwIfCancelled();
    } catch (...) {
        co_return CloudDictationWire::UploadEvent::failed(std::current_exception());
    }

    // Dispatched: from here on the attempt reports a diagnostic, whatever happens to its request.
    auto collector = makeCollector();
    const std::string attemptID = crypto_.randomUuid().lowerString();
    // Time spent since release: a 30,000 ms budget with 26,500 ms left gives 3,500. Unlike
    // releaseToNowMs it is not clamped, and it is read before the request is sent.
    const std::int64_t dispatchDelayMs =
        inputs.deadline.policy.totalBudgetMilliseconds - inputs.deadline.remainingMilliseconds(clocks_);

    std::optional<platform::HttpDataResponse> answer;
    std::exception_ptr failure;
    try {
        const auto request = submitRequest(inputs.baseRequest, baseURL, inputs.requestID, attemptID);
        auto stamped = CloudDictationWire::applyDeadlineHeaders(
            request, inputs.deadline, CloudDictationWire::kTransferCap, clocks_, requestPolicy_);
        answer =
            co_await CloudDictationWire::fetchBounded(*inputs.urlSession, std::move(stamped), collector->taskDelegate(),
                                                      CloudDictationWire::kReplyLimit, inputs.deadline, clocks_);
    } catch (...) {
        failure = std::current_exception();
    }

    using Outcome = ClientHTTPAttemptDiagnostic::Outcome;
    // A failure counts as cancelled only when the task is cancelled by the time it is judged;
    // otherwise it counts as failed.
    const Outcome outcome = !failure                     ? Outcome::responded
                            : concurrency::isCancelled() ? Outcome::cancelled
                                                         : Outcome::failed;
    const auto snapshot = collector->metricsMetadata(outcome, failure);
    if (inputs.onHTTPAttempt) {
        // The status goes in only when a reply came back; an unknown body length is reported as 0.
        auto diagnostic = ClientHTTPAttemptDiagnostic::fromSnapshot(
            outcome, attemptNumber, answer ? std::optional(answer->response.statusCode) : std::nullopt,
            inputs.baseRequest.knownBodyLength().value_or(0), snapshot);
        auto& metadata = diagnostic.transportMetadata;
        metadata["release_to_audio_dispatch_ms"] = std::to_string(dispatchDelayMs);
        metadata["http_attempt_id"] = attemptID;
        metadata["http_route"] = routeLabel(inputs.routeLabels, baseURL);
        metadata["http_launch_reason"] = launchReason;
        metadata["release_to_attempt_end_ms"] = std::to_string(releaseToNowMs(inputs.deadline, clocks_));
        inputs.onHTTPAttempt(diagnostic);
    }
    if (failure) {
        co_return CloudDictationWire::UploadEvent::failed(failure);
    }
    co_return CloudDictationWire::UploadEvent::response(std::move(answer->body), std::move(answer->response),
                                                        std::move(baseURL));
}

} // namespace orvane
