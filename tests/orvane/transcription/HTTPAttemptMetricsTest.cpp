/*
 * Tests the HTTP attempt metrics: recording upload progress, splitting transaction timestamps into
 * phase durations, classifying errors, normalising protocol names, parsing outcome raw values and
 * building telemetry fields. Progress and finalize times are uptime nanoseconds, and outputs are
 * truncated milliseconds.
 */
#include "orvane/transcription/HTTPAttemptMetrics.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/transcription/HTTPMetricsTelemetryFields.h"
#include "platform/network/HttpError.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;
using Outcome = ClientHTTPAttemptDiagnostic::Outcome;

namespace {

// One millisecond in nanoseconds, for writing uptime instants as whole milliseconds.
constexpr std::uint64_t kMetricsMs = 1'000'000;

// Returns the fields progress reports when read at uptime now.
DiagnosticFields progressMetadataAt(const HTTPUploadProgress& progress, std::uint64_t now) {
    DiagnosticFields metadata;
    progress.writeMetadata(metadata, now);
    return metadata;
}

// Dispatch is at 1000 ms. The samples come at 1010, 1030, 1040 and 1100 ms, and the 200 after 300
// is a reset. First and last progress are 10 and 100 ms after dispatch. The max gap is 1100 - 1030
// = 70, since the falling sample does not count as progress, and 1125 - 1100 = 25 ms pass after
// the last sample.
TEST(HTTPUploadProgress, AFallingCounterIsAResetAndTheGapRunsFromTheLastIncrease) {
    HTTPUploadProgress progress;
    progress.dispatchUptimeNs = 1'000 * kMetricsMs;
    progress.record(100, 400, 1'010 * kMetricsMs);
    progress.record(300, 400, 1'030 * kMetricsMs);
    progress.record(200, 400, 1'040 * kMetricsMs);
    progress.record(400, 400, 1'100 * kMetricsMs);
    const auto metadata = progressMetadataAt(progress, 1'125 * kMetricsMs);
    EXPECT_EQ(metadata, (DiagnosticFields{{"http_progress_state", "observed"},
                                          {"http_send_progress_callbacks", "4"},
                                          {"http_send_counter_reset", "true"},
                                          {"http_send_body_bytes", "400"},
                                          {"http_send_expected_bytes", "400"},
                                          {"http_send_first_progress_ms", "10"},
                                          {"http_send_last_progress_ms", "100"},
                                          {"http_send_max_gap_ms", "70"},
                                          {"http_send_after_last_progress_ms", "25"}}));
}

// An expected length of -1 means unknown: the sample stays valid, but no expected bytes are
// reported.
TEST(HTTPUploadProgress, AnUnknownLengthIsValidButHasNoExpectedBytes) {
    HTTPUploadProgress progress;
    progress.record(50, -1, 5);
    const auto metadata = progressMetadataAt(progress, 5);
    EXPECT_EQ(metadata.at("http_progress_state"), "observed");
    EXPECT_FALSE(metadata.contains("http_send_expected_bytes"));
}

// The bad samples are: a count just above 200,000,000, a negative count, an expected length below
// -1, and a time earlier than the previous sample. Each marks the record invalid and is not
// counted, so one callback remains.
TEST(HTTPUploadProgress, ABadSampleMarksTheRecordInvalidAndCountsNothing) {
    struct Case {
        std::int64_t sent;
        std::int64_t expected;
        std::uint64_t at;
    };
    for (const auto& c : {Case{200'000'001, 10, 20}, Case{-1, 10, 20}, Case{5, -2, 20}, Case{5, 10, 5}}) {
        HTTPUploadProgress progress;
        progress.dispatchUptimeNs = 10;
        progress.record(1, 10, 15);
        progress.record(c.sent, c.expected, c.at);
        const auto metadata = progressMetadataAt(progress, 30);
        EXPECT_EQ(metadata.at("http_progress_state"), "invalid");
        EXPECT_EQ(metadata.at("http_send_progress_callbacks"), "1");
    }
    // Without any sample the state is unavailable.
    HTTPUploadProgress untouched;
    EXPECT_EQ(progressMetadataAt(untouched, 0).at("http_progress_state"), "unavailable");
}

// Connect runs 12.9 ms, truncated to 12. Upload is 40 - 13 = 27, server wait 100 - 40 = 60, and
// download 90 - 100 = -10, kept negative. Total is 150.7 ms, truncated to 150. No DNS times leave
// dnsMs empty, and a body count of -1 is dropped.
TEST(HTTPTimingBreakdown, PhasesAreTruncatedMillisecondsAndMayRunBackwards) {
    const concurrency::ContinuousInstant t0{1h};
    platform::HttpTransactionMetrics transaction;
    transaction.connectStart = t0;
    transaction.connectEnd = t0 + 12'900us;
    transaction.requestStart = t0 + 13ms;
    transaction.requestEnd = t0 + 40ms;
    transaction.responseStart = t0 + 100ms;
    transaction.responseEnd = t0 + 90ms;
    transaction.requestBodyBytesSent = -1;
    transaction.networkProtocolName = "h2";
    const auto breakdown = HTTPTimingBreakdown::fromTransaction(transaction, 150'700us);
    EXPECT_FALSE(breakdown.dnsMs);
    EXPECT_EQ(breakdown.tcpMs, 12);
    EXPECT_EQ(breakdown.uploadMs, 27);
    EXPECT_EQ(breakdown.serverWaitMs, 60);
    EXPECT_EQ(breakdown.downloadMs, -10);
    EXPECT_EQ(breakdown.totalMs, 150);
    EXPECT_FALSE(breakdown.requestBodyBytesSent);
    EXPECT_EQ(classifyTimingPhase(transaction.responseStart, transaction.responseEnd), "invalid");
    EXPECT_EQ(classifyTimingPhase(std::nullopt, t0), "end_only");
    EXPECT_EQ(classifyTimingPhase(t0, std::nullopt), "started");
    EXPECT_EQ(classifyTimingPhase(std::nullopt, std::nullopt), "not_observed");
    EXPECT_EQ(classifyTimingPhase(t0, t0), "complete");
}

// A responded attempt classifies as "none" whatever error it carries. A failure with no error
// counts as invalid_response, and unmapped codes and foreign errors fall to "other".
TEST(HTTPAttemptMetrics, ErrorsAreClassifiedByOutcomeAndCode) {
    namespace codes = platform::HttpErrorCode;
    const auto url = [](int code) { return std::make_exception_ptr(platform::HttpError::urlLoading(code, "")); };
    struct Case {
        Outcome outcome;
        std::exception_ptr error;
        std::string_view expected;
    };
    const std::vector<Case> cases = {
        {Outcome::responded, url(codes::timedOut), "none"},
        {Outcome::cancelled, nullptr, "cancelled"},
        {Outcome::failed, nullptr, "invalid_response"},
        {Outcome::failed, std::make_exception_ptr(TranscriptionClientError::invalidResponse()), "invalid_response"},
        {Outcome::failed, std::make_exception_ptr(TranscriptionClientError::emptyAudio()), "other"},
        {Outcome::failed, url(codes::notConnectedToInternet), "offline"},
        {Outcome::failed, url(codes::timedOut), "timed_out"},
        {Outcome::failed, url(codes::dnsLookupFailed), "dns"},
        {Outcome::failed, url(codes::networkConnectionLost), "connection_lost"},
        {Outcome::failed, url(codes::cannotConnectToHost), "cannot_connect"},
        {Outcome::failed, url(codes::serverCertificateUntrusted), "tls"},
        {Outcome::failed, url(codes::cancelled), "cancelled"},
        {Outcome::failed, url(codes::badServerResponse), "other"},
        {Outcome::failed, std::make_exception_ptr(platform::HttpError::refused(1, "")), "other"},
        {Outcome::failed, std::make_exception_ptr(std::runtime_error("x")), "other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyHTTPErrorClass(c.outcome, c.error), c.expected) << c.expected;
    }
}

// Matching is exact: both HTTP/1 names map to h1, a drafted h3 name to h3, and a capitalised name
// to unknown.
TEST(HTTPAttemptMetrics, ProtocolNamesNormaliseExactly) {
    EXPECT_EQ(normalizeNetworkProtocol(std::string("http/1.0")), "h1");
    EXPECT_EQ(normalizeNetworkProtocol(std::string("http/1.1")), "h1");
    EXPECT_EQ(normalizeNetworkProtocol(std::string("h2")), "h2");
    EXPECT_EQ(normalizeNetworkProtocol(std::string("h3-29")), "h3");
    EXPECT_EQ(normalizeNetworkProtocol(std::string("H2")), "unknown");
    EXPECT_EQ(normalizeNetworkProtocol(std::nullopt), "unknown");
}

// Only the exact strings parse back; a capitalised name and the empty string are rejected.
TEST(HTTPAttemptMetrics, OutcomesHaveExactlyThreeRawValues) {
    for (auto outcome : {Outcome::responded, Outcome::failed, Outcome::cancelled}) {
        EXPECT_EQ(httpAttemptOutcomeFromRawValue(toString(outcome)), outcome);
    }
    EXPECT_FALSE(httpAttemptOutcomeFromRawValue("Responded"));
    EXPECT_FALSE(httpAttemptOutcomeFromRawValue(""));
}

// Finalize is 15.999999 - 10 ms, truncated to 5. Outside-server time is total 500 - observed 420 =
// 80. The raw "h3-29" from the breakdown is reported as "unknown".
TEST(HTTPMetricsTelemetryFields, FieldsAreTypedAndBoundedAsTheyAreDefined) {
    HTTPTimingBreakdown breakdown;
    breakdown.dnsMs = 3;
    breakdown.tcpMs = 4;
    breakdown.totalMs = 500;
    breakdown.connectionReused = true;
    breakdown.networkProtocol = "h3-29";
    const auto fields =
        makeHTTPMetricsTelemetryFields(breakdown, 2, 420, 7, 120'000, 10 * kMetricsMs, 15 * kMetricsMs + 999'999);
    EXPECT_EQ(fields, (TelemetryFieldMap{{"client_request_setup_ms", std::int64_t{7}},
                                         {"client_response_finalize_ms", std::int64_t{5}},
                                         {"http_dns_ms", std::int64_t{3}},
                                         {"http_connect_ms", std::int64_t{4}},
                                         {"http_connection_reused", true},
                                         {"http_protocol", std::string("unknown")},
                                         {"http_transaction_count", std::int64_t{2}},
                                         {"http_keepalive_age_ms", std::int64_t{120'000}},
                                         {"client_observed_server_ms", std::int64_t{420}},
                                         {"http_outside_server_ms", std::int64_t{80}}}));

    // Keep-alive age above 120000 is dropped. An observed server time of 600, above the 500 total,
    // keeps its own field but omits the outside-server one.
    const auto sparse = makeHTTPMetricsTelemetryFields(breakdown, std::nullopt, 600, 0, 120'001, 0, 0);
    EXPECT_FALSE(sparse.contains("http_keepalive_age_ms"));
    EXPECT_FALSE(sparse.contains("http_outside_server_ms"));
    EXPECT_TRUE(sparse.contains("client_observed_server_ms"));
    // A negative keep-alive age is also dropped.
    EXPECT_FALSE(
        makeHTTPMetricsTelemetryFields(breakdown, 1, std::nullopt, 0, -1, 0, 0).contains("http_keepalive_age_ms"));
    // With no protocol name, the protocol field is omitted entirely.
    breakdown.networkProtocol.reset();
    EXPECT_FALSE(makeHTTPMetricsTelemetryFields(breakdown, 1, std::nullopt, 0, 0, 0, 0).contains("http_protocol"));
}

} // namespace
