#pragma once

#include "concurrency/Clocks.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/transcription/ClientHTTPAttemptDiagnostic.h"
#include "platform/network/HttpMetrics.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The value records of one HTTP attempt's measurements, and the words its metadata describes them with. Instants of
// the attempt's own bookkeeping are uptime readings in nanoseconds; durations in the outputs are whole milliseconds.

// How the request body of one attempt went out, from the transport's progress samples. Fixed size whatever the
// number of samples: counters saturate and only extremes and the latest values are kept.
struct HTTPUploadProgress {
    static constexpr std::int64_t kLargestByteCount = 200'000'000;
    static constexpr int kCallbackCountCeiling = 1'000'001;

    std::uint64_t dispatchUptimeNs = 0;
    int callbackCount = 0;
    std::optional<std::int64_t> lastObservedBytes;
    std::optional<std::int64_t> maximumBytes;
    std::optional<std::int64_t> expectedBytes;
    std::optional<std::uint64_t> lastObservedUptimeNs;
    std::optional<std::uint64_t> firstProgressUptimeNs;
    std::optional<std::uint64_t> lastProgressUptimeNs;
    std::optional<std::uint64_t> maximumProgressGapNs;
    bool counterReset = false;
    bool invalidSample = false;

    // Applies one sample taken at `nowUptimeNs`: `sent` bytes so far of `expected` (-1: unknown). A sample out of
    // range or out of time order only marks the record invalid.
    void record(std::int64_t sent, std::int64_t expected, std::uint64_t nowUptimeNs);
    // The "http_progress_state" and "http_send_*" entries as seen at `nowUptimeNs`, written into `metadata`.
    void writeMetadata(DiagnosticFields& metadata, std::uint64_t nowUptimeNs) const;

    friend bool operator==(const HTTPUploadProgress&, const HTTPUploadProgress&) = default;
};

// Where the time of an attempt went: the phases of its last transaction and the whole task's duration. A phase is
// absent when the transport did not observe one of its two instants, and negative when it reports the end first.
struct HTTPTimingBreakdown {
    std::optional<std::int64_t> dnsMs;
    std::optional<std::int64_t> tcpMs;
    std::optional<std::int64_t> tlsMs;
    std::optional<std::int64_t> uploadMs;
    std::optional<std::int64_t> serverWaitMs;
    std::optional<std::int64_t> downloadMs;
    std::int64_t totalMs = 0;
    bool connectionReused = false;
    std::optional<std::string> networkProtocol; // as the transport names it ("http/1.1", "h2", "h3")
    std::optional<std::int64_t> requestBodyBytesSent;

    static HTTPTimingBreakdown fromTransaction(const platform::HttpTransactionMetrics& transaction,
                                               concurrency::Duration taskDuration);

    friend bool operator==(const HTTPTimingBreakdown&, const HTTPTimingBreakdown&) = default;
};

// The terminal measurement of one attempt: its timing, and http_* metadata that passed the allow-list.
struct HTTPAttemptMetricsSnapshot {
    std::optional<HTTPTimingBreakdown> timing;
    DiagnosticFields metadata;

    friend bool operator==(const HTTPAttemptMetricsSnapshot&, const HTTPAttemptMetricsSnapshot&) = default;
};

// Whole milliseconds from `start` to `end`, truncated toward zero (negative when `end` comes first); none when either
// instant is missing.
std::optional<std::int64_t> millisecondsBetween(const std::optional<concurrency::ContinuousInstant>& start,
                                                const std::optional<concurrency::ContinuousInstant>& end);
// "not_observed", "started", "end_only", "complete" or "invalid" (the end before the start).
std::string_view classifyTimingPhase(const std::optional<concurrency::ContinuousInstant>& start,
                                     const std::optional<concurrency::ContinuousInstant>& end);
// The "http_error_class" word of an attempt's outcome and the error that ended it.
std::string_view classifyHTTPErrorClass(ClientHTTPAttemptDiagnostic::Outcome outcome, const std::exception_ptr& error);
// "h1", "h2", "h3" or "unknown" for a transport's protocol name; exact, case-sensitive matches only.
std::string_view normalizeNetworkProtocol(const std::optional<std::string>& name);

} // namespace orvane
