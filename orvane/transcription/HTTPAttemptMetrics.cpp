/*
 * Turns the observations of one HTTP attempt into diagnostic metadata.
 * `HTTPUploadProgress::record` folds send-progress callbacks, stamped in uptime nanoseconds, into
 * counters, rejects samples that are out of range or out of order, and `writeMetadata` writes them
 * as string fields in milliseconds from dispatch. `HTTPTimingBreakdown` turns a transaction's
 * phase instants into per-phase milliseconds. The free helpers classify how complete a phase's
 * stamps are, the class of an error and the protocol name.
 */
#include "orvane/transcription/HTTPAttemptMetrics.h"

#include "orvane/records/TranscriptionIssue.h"
#include "platform/network/HttpError.h"

#include <algorithm>

namespace orvane {

namespace {

// The division truncates: 1'999'999 ns gives 1 ms.
constexpr std::uint64_t kNanosecondsPerMillisecond = 1'000'000;

std::string flag(bool value) {
    return value ? "true" : "false";
}

// Groups URL-loading error codes into coarse classes; any code not listed here becomes "other".
std::string_view urlErrorClass(int code) {
    namespace codes = platform::HttpErrorCode;
    switch (code) {
    case codes::cancelled:
        return "cancelled";
    case codes::timedOut:
        return "timed_out";
    case codes::cannotFindHost:
    case codes::dnsLookupFailed:
        return "dns";
    case codes::networkConnectionLost:
        return "connection_lost";
    case codes::notConnectedToInternet:
        return "offline";
    case codes::cannotConnectToHost:
        return "cannot_connect";
    case codes::secureConnectionFailed:
    case codes::serverCertificateHasBadDate:
    case codes::serverCertificateUntrusted:
    case codes::serverCertificateHasUnknownRoot:
    case codes::serverCertificateNotYetValid:
    case codes::clientCertificateRejected:
    case codes::clientCertificateRequired:
        return "tls";
    default:
        return "other";
    }
}

} // namespace

void HTTPUploadProgress::record(std::int64_t sent, std::int64_t expected, std::uint64_t now) {
    // An expected count of -1 is accepted and stored as unknown; any lower value marks the sample
    // invalid.
    const bool outOfRange = sent < 0 || sent > kLargestByteCount || expected < -1 || expected > kLargestByteCount;
    // A sample is out of order if it is stamped before the dispatch or before the previous
    // accepted sample.
    const bool outOfOrder = now < dispatchUptimeNs || (lastObservedUptimeNs && now < *lastObservedUptimeNs);
    if (outOfRange || outOfOrder) {
        invalidSample = true;
        // A rejected sample only sets the sticky invalid flag and leaves every other counter
        // unchanged.
        return;
    }
    // The count saturates at the ceiling instead of growing without bound.
    callbackCount = std::min(callbackCount + 1, kCallbackCountCeiling);
    const std::int64_t previous = lastObservedBytes.value_or(0);
    // A drop in bytes, for example 500 then 200, is flagged as a counter reset, and the lower
    // value is still kept as the latest.
    if (lastObservedBytes && sent < previous) {
        counterReset = true;
    }
    lastObservedBytes = sent;
    maximumBytes = std::max(maximumBytes.value_or(0), sent);
    expectedBytes = expected >= 0 ? std::optional(expected) : std::nullopt;
    lastObservedUptimeNs = now;
    // Only a rise counts as progress: a first sample of 0 bytes, or a repeat of 500 after 500,
    // updates nothing below.
    if (sent <= previous) {
        return;
    }
    if (lastProgressUptimeNs) {
        // This never underflows, because accepted stamps never decrease.
        const std::uint64_t gap = now - *lastProgressUptimeNs;
        maximumProgressGapNs = std::max(maximumProgressGapNs.value_or(0), gap);
    }
    if (!firstProgressUptimeNs) {
        firstProgressUptimeNs = now;
    }
    lastProgressUptimeNs = now;
}

void HTTPUploadProgress::writeMetadata(DiagnosticFields& metadata, std::uint64_t now) const {
    // Time counts as running backwards if `now` is earlier than the last sample, or earlier than
    // the dispatch when there is no sample yet.
    const bool backwards = now < lastObservedUptimeNs.value_or(dispatchUptimeNs);
    // "invalid" takes precedence over "observed", and "unavailable" means no callback was
    // accepted.
    metadata["http_progress_state"] = invalidSample || backwards ? "invalid"
                                      : callbackCount > 0        ? "observed"
                                                                 : "unavailable";
    metadata["http_send_progress_callbacks"] = std::to_string(callbackCount);
    metadata["http_send_counter_reset"] = flag(counterReset);
    if (maximumBytes) {
        metadata["http_send_body_bytes"] = std::to_string(*maximumBytes);
    }
    if (expectedBytes) {
        metadata["http_send_expected_bytes"] = std::to_string(*expectedBytes);
    }
    // Every sample was checked against the dispatch instant, so these differences never run backwards.
    if (firstProgressUptimeNs) {
        metadata["http_send_first_progress_ms"] =
            std::to_string((*firstProgressUptimeNs - dispatchUptimeNs) / kNanosecondsPerMillisecond);
    }
    if (lastProgressUptimeNs) {
        metadata["http_send_last_progress_ms"] =
            std::to_string((*lastProgressUptimeNs - dispatchUptimeNs) / kNanosecondsPerMillisecond);
    }
    if (maximumProgressGapNs) {
        metadata["http_send_max_gap_ms"] = std::to_string(*maximumProgressGapNs / kNanosecondsPerMillisecond);
    }
    // This field is skipped when `now` is earlier than the last progress stamp, so the unsigned
    // difference cannot wrap.
    if (lastProgressUptimeNs && now >= *lastProgressUptimeNs) {
        metadata["http_send_after_last_progress_ms"] =
            std::to_string((now - *lastProgressUptimeNs) / kNanosecondsPerMillisecond);
    }
}

// A phase is left empty when either of its instants is missing. The total comes from the measured
// task duration, not from the stamps.
HTTPTimingBreakdown HTTPTimingBreakdown::fromTransaction(const platform::HttpTransactionMetrics& transaction,
                                                         concurrency::Duration taskDuration) {
    HTTPTimingBreakdown breakdown;
    breakdown.dnsMs = millisecondsBetween(transaction.domainLookupStart, transaction.domainLookupEnd);
    breakdown.tcpMs = millisecondsBetween(transaction.connectStart, transaction.connectEnd);
    breakdown.tlsMs = millisecondsBetween(transaction.secureConnectionStart, transaction.secureConnectionEnd);
    breakdown.uploadMs = millisecondsBetween(transaction.requestStart, transaction.requestEnd);
    breakdown.serverWaitMs = millisecondsBetween(transaction.requestEnd, transaction.responseStart);
    breakdown.downloadMs = millisecondsBetween(transaction.responseStart, transaction.responseEnd);
    breakdown.totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(taskDuration).count();
    breakdown.connectionReused = transaction.reusedConnection;
    breakdown.networkProtocol = transaction.networkProtocolName;
    // A negative byte count leaves the field unset.
    if (transaction.requestBodyBytesSent >= 0) {
        breakdown.requestBodyBytesSent = transaction.requestBodyBytesSent;
    }
    return breakdown;
}

std::optional<std::int64_t> millisecondsBetween(const std::optional<concurrency::ContinuousInstant>& start,
                                                const std::optional<concurrency::ContinuousInstant>& end) {
    if (!start || !end) {
        return std::nullopt;
    }
    // The result is negative when `end` precedes `start`; `classifyTimingPhase` calls such a pair
    // "invalid".
    return std::chrono::duration_cast<std::chrono::milliseconds>(*end - *start).count();
}

std::string_view classifyTimingPhase(const std::optional<concurrency::ContinuousInstant>& start,
                                     const std::optional<concurrency::ContinuousInstant>& end) {
    if (!start && !end) {
        return "not_observed";
    }
    if (!start) {
        return "end_only";
    }
    if (!end) {
        return "started";
    }
    return *end >= *start ? "complete" : "invalid";
}

std::string_view classifyHTTPErrorClass(ClientHTTPAttemptDiagnostic::Outcome outcome, const std::exception_ptr& error) {
    using Outcome = ClientHTTPAttemptDiagnostic::Outcome;
    // The outcome is checked before the error, so a response or a cancellation is classified
    // without looking at the error at all.
    if (outcome == Outcome::responded) {
        return "none";
    }
    if (outcome == Outcome::cancelled) {
        return "cancelled";
    }
    // A failed outcome that carries no error is reported as an invalid response.
    if (!error) {
        return "invalid_response";
    }
    try {
        // The error is rethrown so that its dynamic type can pick the class.
        std::rethrow_exception(error);
    } catch (const TranscriptionClientError& clientError) {
        return clientError.errorCase() == TranscriptionClientError::Case::invalidResponse ? "invalid_response"
                                                                                          : "other";
    } catch (const platform::HttpError& httpError) {
        // HTTP errors outside the URL-loading domain are reported as "other".
        return httpError.domain() == platform::HttpErrorDomain::urlLoading ? urlErrorClass(httpError.code()) : "other";
    } catch (...) {
        return "other";
    }
}

std::string_view normalizeNetworkProtocol(const std::optional<std::string>& name) {
    if (!name) {
        return "unknown";
    }
    // Any name not listed here, for example "spdy/3", gives "unknown", the same as a missing name.
    if (*name == "http/1.0" || *name == "http/1.1") {
        return "h1";
    }
    if (*name == "h2") {
        return "h2";
    }
    if (*name == "h3" || *name == "h3-29") {
        return "h3";
    }
    return "unknown";
}

} // namespace orvane
