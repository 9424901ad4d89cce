/*
 * Sends one dictation either through the relay's staged route or, when the endpoint offers no
 * delivery epoch, directly as the base request. prepare asks the health probe for an epoch, posts
 * the remaining budget with it, and expects a 201 snapshot in the "prepared" state for that epoch.
 * It then records the operation's reference and hands over to upload, which sends the audio once
 * with the operation headers and long-polls the status until a final snapshot yields the answer.
 * Replies that end a route, such as a refused prepare or an upload rejected with 413, go back to
 * the caller unchanged.
 */
#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/transcription/CloudDictationDelivery.h"
#include "orvane/transcription/HTTPMetricsCollector.h"
#include "orvane/transcription/PerformWithTimeout.h"

#include <algorithm>
#include <array>

namespace orvane {

namespace {

using Completed = CloudDictationWire::Completed;

// Upload replies that end the route at once: the endpoint refused the audio itself.
constexpr std::array<int, 6> kFinalUploadStatuses = {400, 401, 403, 413, 415, 422};

// Passes a reply the route does not interpret through as the final answer, with no receipt and
// relayUsed false, like the reply of a direct upload.
Completed stagedAnswerAsIs(platform::HttpDataResponse answer) {
    return Completed{std::move(answer.body), std::move(answer.response), std::nullopt, false};
}

// {"budget_ms": ..., "epoch": "..."}: an integer and a lower-case UUID, which need no escaping.
std::string prepareBody(std::int64_t budgetMs, const platform::Uuid& epoch) {
    return R"({"budget_ms":)" + std::to_string(budgetMs) + R"(,"epoch":")" + epoch.lowerString() + "\"}";
}

// Built anew rather than copied: only the common headers come from the base request, so the
// upload's body and content type never reach the prepare call, and the 60-second timeout is
// replaced when the deadline headers are stamped.
platform::HttpRequest prepareRequest(const platform::HttpRequest& baseRequest, std::string_view endpoint,
                                     std::string body) {
    platform::HttpRequest request;
    request.url = CloudDictationWire::operationURL(endpoint, CloudDictationWire::kPreparePath, std::nullopt);
    request.timeout = CloudDictationWire::kRequestTimeout;
    CloudDictationWire::copyCommonHeaders(baseRequest, request);
    request.method = "POST";
    request.body = std::move(body);
    request.headers.set("Content-Type", "application/json");
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    return request;
}

// A copy of the base request, so method, body and other headers are those of a direct upload; only
// the URL changes, and the operation's epoch and identifier are added as headers.
platform::HttpRequest uploadRequest(const platform::HttpRequest& baseRequest, std::string_view endpoint,
                                    const CloudDictationReference& reference) {
    platform::HttpRequest request = baseRequest;
    request.url = CloudDictationWire::operationURL(endpoint, CloudDictationWire::kUploadPath, std::nullopt);
    request.headers.set("X-Tavrin-Epoch", reference.epoch.lowerString());
    request.headers.set("X-Tavrin-Operation-ID", reference.operationID.lowerString());
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    return request;
}

} // namespace

concurrency::Task<Completed> CloudDictationDelivery::prepare(const Inputs& inputs, std::string endpoint) {
    std::optional<platform::Uuid> epoch;
    try {
        epoch = co_await CloudDictationWire::probeDeliveryCapability(inputs.baseRequest, endpoint, *inputs.urlSession,
                                                                     inputs.deadline, policyStore_, clocks_,
                                                                     requestPolicy_, redirects_);
    } catch (...) {
        // An endpoint that cannot say whether it offers delivery is treated as one that does not.
        epoch.reset();
    }
    // Deadline and cancellation are checked before falling back, so an expired deadline throws
    // instead of starting a direct upload.
    if (!epoch) {
        inputs.deadline.checkRemaining(clocks_);
        if (!co_await isActive(inputs)) {
            throw concurrency::CancellationError();
        }
        co_return co_await deliverDirect(inputs);
    }

    // The budget is the time left when the body is built: with 8000 ms left the relay is told
    // budget_ms 8000, at least what the deadline headers stamped just after will carry.
    auto request = prepareRequest(inputs.baseRequest, endpoint,
                                  prepareBody(inputs.deadline.remainingMilliseconds(clocks_), *epoch));
    auto collector = makeCollector();
    inputs.deadline.checkRemaining(clocks_);
    auto stamped = CloudDictationWire::applyDeadlineHeaders(request, inputs.deadline, CloudDictationWire::kTransferCap,
                                                            clocks_, requestPolicy_);
    auto answer =
        co_await CloudDictationWire::fetchBounded(*inputs.urlSession, std::move(stamped), collector->taskDelegate(),
                                                  CloudDictationWire::kControlReplyLimit, inputs.deadline, clocks_);
    // Any status but 201 ends the route with that reply; there is no fallback to a direct upload
    // at this point.
    if (answer.response.statusCode != 201) {
        co_return stagedAnswerAsIs(std::move(answer));
    }
    auto snapshot = CloudDictationWire::decodeSnapshot(answer.body, std::nullopt);
    // A prepare answered under another epoch than the probe reported, or in any state but
    // "prepared", is rejected as an invalid envelope and nothing is uploaded.
    if (snapshot.epoch != *epoch || snapshot.state != CloudDictationWire::Snapshot::kPrepared) {
        throw CloudDictationWire::Failure::invalidEnvelope();
    }
    const auto reference = snapshot.reference();
    // Recorded before the upload and before the cancellation check, so even a task cancelled here
    // leaves the reference recorded.
    co_await recordReference(inputs, reference);
    if (!co_await isActive(inputs)) {
        throw concurrency::CancellationError();
    }
    // Named first: GCC 12 destroys an aggregate temporary inside a co_await operand twice.
    PreparedOperation operation{*epoch, reference, std::move(snapshot)};
    co_return co_await upload(inputs, std::move(endpoint), std::move(operation));
}

// One send of the base request with no retry: every status it gets is the answer, and errors from
// stamping or fetching propagate.
concurrency::Task<Completed> CloudDictationDelivery::deliverDirect(const Inputs& inputs) {
    concurrency::throwIfCancelled();
    auto collector = makeCollector();
    inputs.deadline.checkRemaining(clocks_);
    // The request itself, to its own URL; its redirects are decided by the collector like every other attempt's.
    auto request = inputs.baseRequest;
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    auto stamped = CloudDictationWire::applyDeadlineHeaders(request, inputs.deadline, CloudDictationWire::kTransferCap,
                                                            clocks_, requestPolicy_);
    auto answer =
        co_await CloudDictationWire::fetchBounded(*inputs.urlSession, std::move(stamped), collector->taskDelegate(),
                                                  CloudDictationWire::kReplyLimit, inputs.deadline, clocks_);
    reportStagedAttempt(inputs, *collector, answer.response.statusCode);
    co_return stagedAnswerAsIs(std::move(answer));
}

concurrency::Task<Completed> CloudDictationDelivery::upload(const Inputs& inputs, std::string endpoint,
                                                            PreparedOperation prepared) {
    concurrency::throwIfCancelled();
    const auto request = uploadRequest(inputs.baseRequest, endpoint, prepared.reference);
    auto collector = makeCollector();
    CloudDictationWire::Snapshot current = std::move(prepared.snapshot);

    // Sent once; whatever happens to it, the status polls decide the outcome.
    std::exception_ptr uploadError;
    try {
        inputs.deadline.checkRemaining(clocks_);
        auto stamped = CloudDictationWire::applyDeadlineHeaders(
            request, inputs.deadline, CloudDictationWire::kTransferCap, clocks_, requestPolicy_);
        auto answer =
            co_await CloudDictationWire::fetchBounded(*inputs.urlSession, std::move(stamped), collector->taskDelegate(),
                                                      CloudDictationWire::kReplyLimit, inputs.deadline, clocks_);
        const int status = answer.response.statusCode;
        reportStagedAttempt(inputs, *collector, status);
        if (std::find(kFinalUploadStatuses.begin(), kFinalUploadStatuses.end(), status) != kFinalUploadStatuses.end()) {
            co_return stagedAnswerAsIs(std::move(answer));
        }
        // 202 carries a fresh snapshot checked against the operation's reference; any other
        // status, such as 500, keeps the prepared snapshot and leaves the outcome to the polls.
        if (status == 202) {
            current = CloudDictationWire::decodeSnapshot(answer.body, prepared.reference);
        }
    } catch (...) {
        uploadError = std::current_exception();
    }
    // Only cancellation and an exhausted deadline end the route after a failed upload; any other
    // error is dropped and polling starts.
    if (uploadError) {
        concurrency::throwIfCancelled();
        if (inputs.deadline.remainingMilliseconds(clocks_) < 1) {
            throw CloudDictationDeadlineExceeded();
        }
    }

    while (true) {
        inputs.deadline.checkRemaining(clocks_);
        // Called outside the try, so what completedResponse throws, such as invalidEnvelope for an
        // unusable "ready" snapshot, ends the route without a retry.
        if (auto completed = CloudDictationWire::completedResponse(current, endpoint)) {
            co_return std::move(*completed);
        }
        const auto poll = CloudDictationWire::pollStatus(inputs.baseRequest, endpoint, prepared.reference);

        std::exception_ptr cycleError;
        try {
            inputs.deadline.checkRemaining(clocks_);
            auto stamped = CloudDictationWire::applyDeadlineHeaders(poll, inputs.deadline, CloudDictationWire::kPollCap,
                                                                    clocks_, requestPolicy_);
            // The 3-second cap also bounds a poll that hangs past the relay's wait.
            auto answer = co_await performWithTimeout(
                CloudDictationWire::kPollCap,
                CloudDictationWire::fetchBounded(*inputs.urlSession, std::move(stamped), redirects_.taskDelegate(),
                                                 CloudDictationWire::kReplyLimit, inputs.deadline, clocks_));
            const int status = answer.response.statusCode;
            if (status == 401 || status == 403) {
                co_return stagedAnswerAsIs(std::move(answer));
            }
            if (status == 410) {
                throw CloudDictationWire::Failure::finished();
            }
            bool immediately = false;
            if (status == 200) {
                current = CloudDictationWire::decodeSnapshot(answer.body, prepared.reference);
                // When the relay applied its wait, the answer was already held back for that time,
                // so the next poll goes at once; a pending answer without the wait, and other
                // statuses such as 503, cost one pause first.
                immediately = current.wasWaitApplied();
            }
            if (!immediately) {
                co_await concurrency::sleepFor(kPollPause);
            }
        } catch (...) {
            cycleError = std::current_exception();
        }
        if (cycleError) {
            try {
                std::rethrow_exception(cycleError);
            } catch (const CloudDictationWire::Failure& failure) {
                // Failure::finished, from a 410 reply, is rethrown; other Failure cases, such as
                // an invalid envelope from decoding, fall through and are retried like transport
                // errors.
                if (failure.errorCase() == CloudDictationWire::Failure::Case::finished) {
                    throw;
                }
            } catch (...) {
            }
            // Any other error costs one pause, unless the task was cancelled or the time is up.
            concurrency::throwIfCancelled();
            if (inputs.deadline.remainingMilliseconds(clocks_) < 1) {
                throw CloudDictationDeadlineExceeded();
            }
            co_await concurrency::sleepFor(kPollPause);
        }
    }
}

} // namespace orvane
