/*
 * Runs one probe upload for an endpoint candidate and records its result in the per-label history.
 * probe builds an authorized POST with a fixed-size body, or returns an unsent result without any
 * request when the URL is invalid, the token is empty or the acceptance policy refuses.
 * runProbeRequest streams a bounded reply and turns status, timing and the receipt check into a
 * result, while failedResult maps thrown errors. appendProbeHistory touches selector state and is
 * reached on the selector's queue, which recordProbe hops to first.
 */
#include "orvane/transcription/DirectProbeReceipt.h"
#include "orvane/transcription/EndpointSelector.h"

#include "concurrency/Cancellation.h"
#include "platform/network/HttpAsync.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr std::string_view kProbeLogEvent = "probe";

EndpointProbeResult unsentResult(double budgetMs, std::string error, bool cancelled) {
    return {false, budgetMs, std::nullopt, std::move(error), cancelled};
}

// Sending or reading failed: a cancellation keeps the time the probe ran; any other failure reports at most the
// budget, with the URL-loading code when there is one.
EndpointProbeResult failedResult(const std::exception_ptr& error, double latencyMs, double budgetMs) {
    // A cancellation of the current task counts even when the stored error is of another kind; the
    // rethrow only serves to classify that error.
    bool cancelled = concurrency::isCancelled();
    std::optional<std::string> label;
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpError& httpError) {
        cancelled = cancelled || httpError.isCancelled();
        if (httpError.domain() == platform::HttpErrorDomain::urlLoading) {
            // e.g. a URL-loading error with code 42 gives the label network_42; errors of other
            // domains leave the label unset, so it becomes probe_failed.
            label = "network_" + std::to_string(httpError.code());
        }
    } catch (const concurrency::CancellationError&) {
        cancelled = true;
    } catch (...) {
    }
    if (cancelled) {
        return {false, latencyMs, std::nullopt, "cancelled", true};
    }
    // A failure that is not cancelled reports min(latency, budget): with a 3000 ms budget, a
    // failure after 4200 ms is reported as 3000.
    return {false, std::min(latencyMs, budgetMs), std::nullopt, label.value_or("probe_failed"), false};
}

} // namespace

std::string EndpointSelector::makeProbeBody(std::uint8_t byte, std::int64_t count) {
    // A negative count gives an empty body rather than converting to a huge size_t.
    return std::string(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), static_cast<char>(byte));
}

concurrency::Task<EndpointProbeResult> EndpointSelector::probe(EndpointCandidate candidate, std::string bearerToken,
                                                               platform::Uuid requestID) {
    co_await concurrency::hopTo(*queue_);
    const double budgetMs = static_cast<double>(config_.probeBudgetMs);
    const auto probeURL = candidate.probeURL();
    // An invalid URL is not marked cancelled, so it stands as a verdict; the missing-token and
    // policy-denied cases below are marked cancelled.
    if (!probeURL) {
        co_return unsentResult(budgetMs, "invalid_probe_url", false);
    }
    if (bearerToken.empty()) {
        co_return unsentResult(budgetMs, "no_bearer_skip", true);
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *probeURL;
    request.headers.set("X-Request-ID", requestID.upperString());
    request.headers.set("Authorization", "Bearer " + bearerToken);
    request.headers.set("Content-Type", "application/octet-stream");
    request.headers.set("Content-Length", std::to_string(config_.probeBodySize));
    request.timeout = config_.probeRequestTimeout;
    request.body = makeProbeBody(kProbeBodyByte, config_.probeBodySize);
    // The session's redirect rule decides: a probe carries the bearer token.
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    // An unset policy allows every request; a set one sees the fully built request, headers and
    // body included.
    if (config_.acceptancePolicyAllows && !config_.acceptancePolicyAllows(request)) {
        co_return unsentResult(budgetMs, "acceptance_policy_denied", true);
    }
    co_return co_await runProbeRequest(std::move(request));
}

concurrency::Task<EndpointProbeResult> EndpointSelector::runProbeRequest(platform::HttpRequest request) {
    const double budgetMs = static_cast<double>(config_.probeBudgetMs);
    // Latency runs on the routing clock from before the stream opens, so connection setup and the
    // body read are both included.
    const double start = routingNow();
    std::exception_ptr failure;
    try {
        auto streaming = co_await platform::openStream(*config_.session, std::move(request));
        // Read no more than one byte past the limit: a longer reply fails anyway.
        std::string body;
        body.reserve(DirectProbeReceipt::kReplyLimit + 1);
        // The loop stops once body holds kReplyLimit + 1 bytes; each append takes only the room
        // left, e.g. with 10 bytes of room a 64-byte piece adds 10.
        while (body.size() <= DirectProbeReceipt::kReplyLimit) {
            auto piece = co_await streaming.body.next();
            if (!piece) {
                break;
            }
            body.append(piece->substr(0, DirectProbeReceipt::kReplyLimit + 1 - body.size()));
        }
        const double latencyMs = (routingNow() - start) * 1000;
        streaming.body.cancel();
        const int status = streaming.response.statusCode;
        // A non-positive status means no HTTP response arrived; it is reported as http_-1 with no
        // status, which classify treats as a transport failure.
        if (status <= 0) {
            co_return EndpointProbeResult{false, latencyMs, std::nullopt, "http_-1", false};
        }
        // Success needs a reply within the budget and a receipt that verify accepts for this body
        // size; a late but valid reply still fails, labelled e.g. http_200.
        if (latencyMs <= budgetMs && DirectProbeReceipt::verify(body, streaming.response, config_.probeBodySize)) {
            co_return EndpointProbeResult{true, latencyMs, status, std::nullopt, false};
        }
        co_return EndpointProbeResult{false, latencyMs, status, "http_" + std::to_string(status), false};
    } catch (...) {
        failure = std::current_exception();
    }
    // Latency here is measured when the failure is handled, after the exception left the try
    // block.
    co_return failedResult(failure, (routingNow() - start) * 1000, budgetMs);
}

concurrency::Task<void> EndpointSelector::recordProbe(EndpointCandidate candidate, ProbeResult result,
                                                      platform::Uuid requestID) {
    co_await concurrency::hopTo(*queue_);
    appendProbeHistory(candidate, result, requestID);
}

void EndpointSelector::appendProbeHistory(const EndpointCandidate& candidate, const ProbeResult& result,
                                          platform::Uuid requestID) {
    const auto entry = ProbeHistoryEntry::fromResult(result, requestID, ReferenceDate::fromWall(clocks_.wallNow()));
    // operator[] creates an empty history the first time a label is seen.
    auto& entries = probeHistory_[candidate.label];
    entries.push_back(entry);
    // Keeps only the newest probeHistoryCapacity entries by erasing the oldest from the front;
    // e.g. capacity 20 with 21 entries erases one, and capacity 0 leaves the list empty after
    // every append.
    if (entries.size() > config_.probeHistoryCapacity) {
        entries.erase(entries.begin(),
                      entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - config_.probeHistoryCapacity));
    }
    // Absent status and error are logged as -1 and empty text.
    logger_.debug(kProbeLogEvent, {{"label", candidate.label},
                                   {"success", entry.success},
                                   {"latency_ms", entry.latencyMs},
                                   {"http", entry.httpStatus.value_or(-1)},
                                   {"error", entry.error.value_or("")}});
}

} // namespace orvane
