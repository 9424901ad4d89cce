/*
 * Tests the plain records passed between the session and the transcription clients. These are the
 * timeout rule, copying a request for a new attempt, pipeline timings rendered as trace fields,
 * authorization-lease namespace matching, recovery results, and the defaults a TranscriptionClient
 * subclass inherits. Async work runs on concurrency::VirtualTime, so spawned tasks finish only
 * when runUntilIdle drains them.
 */
#include "orvane/records/TranscriptionRecords.h"
#include "orvane/records/TranscriptionClient.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <vector>

namespace orvane {

// The records only carry these; a minimal shape is enough to show that they pass through untouched.
struct SpeechEvidenceV1 {
    // Set to 7 below so that the evidence object can be recognized after copying.
    int strongActiveFrames = 0;
};
struct ClientHTTPAttemptDiagnostic {
    // The callback test sums this field, so each invocation adds a visible amount.
    int attemptNumber = 0;
};

namespace {

// A fixed request ID, so that copies and responses can be checked against the request that
// produced them.
const platform::Uuid kTranscriptionRequest = *platform::Uuid::parse("99999999-8888-4777-8666-555544443333");

// The table pins the rule. Ultra is always 315 s and custom 600 s. Tavrin and the vivora models
// get 8 s for a missing, zero, negative, infinite or NaN duration, and for durations up to 40 s.
// They then grow: 41 s gives 9, 595 s gives 119 and 599 s gives 120, with a cap at 120, so 3600 s
// still gives 120.
TEST(TranscriptionRecords, TimeoutFollowsModelAndAudioLength) {
    struct Case {
        std::optional<double> duration;
        TranscriptionModel model;
        double seconds;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {std::nullopt, TranscriptionModel::ultra, 315}, {1.0, TranscriptionModel::custom, 600},
        {3600.0, TranscriptionModel::ultra, 315},       {std::nullopt, TranscriptionModel::tavrin, 8},
        {0.0, TranscriptionModel::tavrin, 8},           {-2.0, TranscriptionModel::tavrin, 8},
        {inf, TranscriptionModel::tavrin, 8},           {std::nan(""), TranscriptionModel::vivoraV2, 8},
        {12.0, TranscriptionModel::tavrin, 8},          {40.0, TranscriptionModel::tavrin, 8},
        {41.0, TranscriptionModel::tavrin, 9},          {595.0, TranscriptionModel::vivoraV2Realtime, 119},
        {599.0, TranscriptionModel::tavrin, 120},       {3600.0, TranscriptionModel::tavrin, 120},
    };
    for (const auto& c : cases) {
        // value_or(-999) only labels a missing duration in the trace output.
        SCOPED_TRACE(std::to_string(c.duration.value_or(-999)) + " " + std::string(rawValue(c.model)));
        EXPECT_EQ(transcriptionTimeoutSeconds(c.duration, c.model), c.seconds);
    }
}

// Copying for a retry must change only clientAttemptNumber.
TEST(TranscriptionRecords, AnotherAttemptKeepsEveryFieldButTheAttemptNumber) {
    concurrency::VirtualTime time;
    TranscriptionRequest request;
    request.requestID = kTranscriptionRequest;
    request.audioData = {1, 2, 3};
    request.audioDurationSeconds = 4.5;
    request.fileName = "dictation.ogg";
    request.mimeType = "audio/ogg";
    request.language = "ru";
    request.prompt = "Привет";
    request.speechEvidence = std::make_shared<const SpeechEvidenceV1>(SpeechEvidenceV1{7});
    request.textStyle = DictationTextStylePreferences{true}.wire();
    request.transcriptionModel = TranscriptionModel::tavrin;
    request.customMultipartFields = {{"k", "v"}};
    request.uploadSequenceStartedNs = 123456789;
    std::atomic<int> calls{0};
    // Captures calls by reference, so copies of the callback all add to the same counter.
    request.onHTTPAttempt = [&calls](const ClientHTTPAttemptDiagnostic& d) { calls += d.attemptNumber; };
    request.insertionSnapshot = InsertionFormattingSnapshot{};
    request.cloudDeadline = CloudDictationDeadline::startingAt(time.continuousNow(), {1, 2, 30'000, 500});

    struct Case {
        int asked;
        int attempt;
    };
    // Asked numbers of 0 and -3 become 1, while 1 and 3 are kept, so attempt numbers are never
    // below 1.
    for (const auto& c : std::vector<Case>{{0, 1}, {-3, 1}, {1, 1}, {3, 3}}) {
        SCOPED_TRACE(c.asked);
        const auto copy = request.withClientAttemptNumber(c.asked);
        EXPECT_EQ(copy.clientAttemptNumber, c.attempt);
        EXPECT_EQ(copy.requestID, request.requestID);
        EXPECT_EQ(copy.audioData, request.audioData);
        EXPECT_EQ(copy.audioDurationSeconds, request.audioDurationSeconds);
        EXPECT_EQ(copy.prompt, request.prompt);
        // shared_ptr equality compares pointers, so the copy must share the same evidence object.
        EXPECT_EQ(copy.speechEvidence, request.speechEvidence);
        EXPECT_EQ(copy.textStyle, request.textStyle);
        EXPECT_EQ(copy.customMultipartFields, request.customMultipartFields);
        EXPECT_EQ(copy.uploadSequenceStartedNs, request.uploadSequenceStartedNs);
        // The insertion snapshot is compared through its JSON form.
        EXPECT_EQ(copy.insertionSnapshot->jsonString(), request.insertionSnapshot->jsonString());
        EXPECT_EQ(copy.cloudDeadline, request.cloudDeadline);
        ASSERT_TRUE(copy.onHTTPAttempt);
        // Calling each copy's callback adds 1, 1, 1 and 3, and the check below expects their sum,
        // 6.
        copy.onHTTPAttempt(ClientHTTPAttemptDiagnostic{c.attempt});
    }
    EXPECT_EQ(calls.load(), 1 + 1 + 1 + 3);
}

TEST(TranscriptionRecords, PipelineTimingsBecomeDecimalTraceFields) {
    // The positional values map to trace keys in declaration order, as the expected map shows.
    // Numbers become decimal strings, including -1, and the label passes through unchanged.
    const ClientPipelineTimings timings{12, 3, 15, 40, 55, 16000, 2048, "cloud_run", 60, -1};
    const std::map<std::string, std::string> expected = {
        {"release_to_manager_entered_ms", "12"},
        {"prep_client_ms", "3"},
        {"release_to_client_prepared_ms", "15"},
        {"encoding_ms", "40"},
        {"release_to_encoding_done_ms", "55"},
        {"input_samples", "16000"},
        {"output_bytes", "2048"},
        {"endpoint_label", "cloud_run"},
        {"release_to_http_dispatch_ms", "60"},
        {"encoding_to_http_ms", "-1"},
    };
    EXPECT_EQ(timings.traceFields(), expected);
    EXPECT_EQ(ClientPipelineTimings::kTraceEvent, "client_pipeline_breakdown");
}

TEST(TranscriptionRecords, LeaseMatchesOnlyTheNamespaceItsTokenYields) {
    const TranscriptionAuthorizationLease lease{"header.payload.signature",
                                                FeedbackPrincipal{FeedbackPrincipal::Kind::authenticatedSubject, "u1"}};
    // Stands in for namespace derivation: only the lease's own token yields a namespace, 64 'a'
    // characters.
    const auto derive = [](std::string_view token) -> std::optional<std::string> {
        if (token == "header.payload.signature") {
            return std::string(64, 'a');
        }
        return std::nullopt;
    };
    EXPECT_TRUE(lease.matchesHistoryNamespace(std::string(64, 'a'), derive));
    // A namespace different from the derived one does not match.
    EXPECT_FALSE(lease.matchesHistoryNamespace(std::string(64, 'b'), derive));
    const TranscriptionAuthorizationLease malformed{"not-a-token", std::nullopt};
    // When the token yields no namespace, nothing matches, not even an empty namespace.
    EXPECT_FALSE(malformed.matchesHistoryNamespace(std::string(64, 'a'), derive));
    EXPECT_FALSE(malformed.matchesHistoryNamespace("", derive));
    // With no derive function, even the correct namespace does not match.
    EXPECT_FALSE(lease.matchesHistoryNamespace(std::string(64, 'a'), nullptr));
}

// Only ready carries a response, and pending and unavailable carry none.
TEST(TranscriptionRecords, RecoveryResultCarriesAResponseOnlyWhenReady) {
    TranscriptionResponse response;
    response.requestID = kTranscriptionRequest;
    response.text = "готово";
    const auto ready = CloudDictationRecoveryResult::ready(response);
    EXPECT_EQ(ready.kind, CloudDictationRecoveryResult::Kind::ready);
    ASSERT_TRUE(ready.response);
    EXPECT_EQ(ready.response->text, "готово");
    EXPECT_FALSE(CloudDictationRecoveryResult::pending().response);
    EXPECT_EQ(CloudDictationRecoveryResult::unavailable().kind, CloudDictationRecoveryResult::Kind::unavailable);
}

// A client that provides only `transcribe`, like the custom-endpoint client.
class TranscribeOnlyClient final : public TranscriptionClient {
public:
    // Throws before its first suspension point. Whether the throw happens at the call or only
    // later inside the task depends on concurrency::Task, which is not visible here. The test
    // below observes the error only at empty.get().
    concurrency::Task<TranscriptionResponse> transcribe(TranscriptionRequest request) override {
        if (request.audioData.empty()) {
            throw TranscriptionClientError::emptyAudio();
        }
        TranscriptionResponse response;
        response.requestID = request.requestID;
        response.text = "ok";
        response.provider = "custom";
        co_return response;
    }
};

// The members this client does not override must still work. resolveCredentialIdentity yields
// nullopt, and both telemetry calls complete without throwing.
TEST(TranscriptionRecords, AClientWithOnlyTranscribeKeepsTheDefaults) {
    concurrency::VirtualTime time;
    TranscribeOnlyClient client;
    auto identity = concurrency::spawn(time.main(), client.resolveCredentialIdentity());
    auto report = concurrency::spawn(time.main(), client.reportInjectionTelemetry(kTranscriptionRequest, 10,
                                                                                  {{"client_total_ms", 10}},
                                                                                  ClientInjectionTelemetryFields{}));
    auto record = concurrency::spawn(time.main(), client.recordPipelineTelemetry(kTranscriptionRequest, {}, {}));
    TranscriptionRequest request;
    request.requestID = kTranscriptionRequest;
    request.audioData = {1};
    auto transcribed = concurrency::spawn(time.main(), client.transcribe(request));
    auto empty = concurrency::spawn(time.main(), client.transcribe(TranscriptionRequest{}));
    // None of the spawned tasks has run to completion before this drains the virtual time.
    time.runUntilIdle();
    EXPECT_EQ(identity.get(), std::nullopt);
    EXPECT_NO_THROW(report.get());
    EXPECT_NO_THROW(record.get());
    EXPECT_EQ(transcribed.get().text, "ok");
    EXPECT_EQ(transcribed.get().requestID, kTranscriptionRequest);
    // The empty-audio error surfaces when the result is read.
    EXPECT_THROW(empty.get(), TranscriptionClientError);
}

} // namespace
} // namespace orvane
