/*
 * Checks how a client HTTP attempt diagnostic becomes trace fields. The event name follows the
 * outcome. metadata() copies the attempt's counters under fixed keys, skipping absent or
 * out-of-range ones, then lays the transport's own metadata over them, so a transport key with the
 * same name wins.
 */
#include "orvane/session/rules/HTTPAttemptTraceFields.h"

#include <gtest/gtest.h>

using namespace orvane;
using AttemptOutcome = ClientHTTPAttemptDiagnostic::Outcome;

TEST(HTTPAttemptTraceFields, NamesTheEventAfterTheOutcome) {
    EXPECT_EQ(HTTPAttemptTraceFields::eventName(AttemptOutcome::responded), "http_attempt_responded");
    EXPECT_EQ(HTTPAttemptTraceFields::eventName(AttemptOutcome::failed), "http_attempt_failed");
    EXPECT_EQ(HTTPAttemptTraceFields::eventName(AttemptOutcome::cancelled), "http_attempt_cancelled");
}

// Here the transport's upload_phase_ms of 121 replaces the attempt's uploadMs of 120, and its
// reused_connection entry is added alongside the counters.
TEST(HTTPAttemptTraceFields, ReportsEveryPlausibleCounterAndLetsTheTransportWin) {
    ClientHTTPAttemptDiagnostic attempt;
    attempt.outcome = AttemptOutcome::responded;
    attempt.attemptNumber = 2;
    attempt.httpStatus = 200;
    attempt.expectedBodyBytes = 4'096;
    attempt.sentBodyBytes = 4'096;
    attempt.taskTotalMs = 830;
    attempt.uploadMs = 120;
    attempt.transportMetadata = {{"reused_connection", "true"}, {"upload_phase_ms", "121"}};
    EXPECT_EQ(HTTPAttemptTraceFields::metadata(attempt), (DiagnosticFields{{"client_attempt_count", "2"},
                                                                           {"request_body_bytes_expected", "4096"},
                                                                           {"request_body_bytes_sent", "4096"},
                                                                           {"http_status", "200"},
                                                                           {"http_task_total_ms", "830"},
                                                                           {"upload_phase_ms", "121"},
                                                                           {"reused_connection", "true"}}));
}

TEST(HTTPAttemptTraceFields, LeavesOutAbsentAndImplausibleCounters) {
    struct Case {
        std::optional<std::int64_t> sent;
        std::optional<int> status;
        bool sentReported;
        bool statusReported;
    };
    // Columns are sent bytes, HTTP status, and whether each should appear. Sent bytes up to
    // 200,000,000 inclusive are kept. Status is kept only from 100 to 599 inclusive, so 99, 600
    // and 0 are dropped.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false},
        {200'000'000, 100, true, true},
        {200'000'001, 99, false, false},
        {0, 599, true, true},
        {-1, 600, true, false},
        {250'000'000, 0, false, false},
    };
    for (const auto& c : cases) {
        ClientHTTPAttemptDiagnostic attempt;
        attempt.sentBodyBytes = c.sent;
        attempt.httpStatus = c.status;
        const auto fields = HTTPAttemptTraceFields::metadata(attempt);
        EXPECT_EQ(fields.contains("request_body_bytes_sent"), c.sentReported) << c.sent.value_or(-99);
        EXPECT_EQ(fields.contains("http_status"), c.statusReported) << c.status.value_or(-99);
        // A default attempt has no task total or upload time, so those keys stay out, while the
        // attempt count is still written, as 0.
        EXPECT_FALSE(fields.contains("http_task_total_ms"));
        EXPECT_FALSE(fields.contains("upload_phase_ms"));
        EXPECT_EQ(fields.at("client_attempt_count"), "0");
    }
}

// The transport's count of 3 overrides attemptNumber 1, by the same overlay rule as
// upload_phase_ms.
TEST(HTTPAttemptTraceFields, TheTransportsAttemptCountReplacesTheAttemptNumber) {
    ClientHTTPAttemptDiagnostic attempt;
    attempt.attemptNumber = 1;
    attempt.transportMetadata = {{"client_attempt_count", "3"}};
    EXPECT_EQ(HTTPAttemptTraceFields::metadata(attempt).at("client_attempt_count"), "3");
}
