/*
 * Tests the direct transcript cleanup client: most tests send real requests over the Beast HTTP
 * session and TLS to a loopback server whose certificate comes from a test authority, and one uses
 * the simulated network in virtual time to check the timeout. A request carries the trimmed
 * transcript, the model and mode under their wire names, and optional style and bundle members,
 * with the bearer token, request ID and stage capability as headers. The answer is judged by
 * status, size (at most 256,000 bytes) and content; blank transcripts are answered locally and
 * models other than the accepted ones are refused, both without a request.
 */
#include "orvane/providers/DirectTranscriptCleanupClient.h"

#include "concurrency/VirtualTime.h"
#include "orvane/records/TranscriptionIssue.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimHttpNetwork.h"
#include "platform/sim/SimHttpSession.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvane;
using namespace std::chrono_literals;
using testsupport::TestResponse;

namespace {

// A fixed request ID lets tests compare the X-Request-ID header and the request_id of the stages.
constexpr std::string_view kCleanupRequestID = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D";

// At most one member is set; both stay empty when the helper has already reported a failure.
struct CleanupOutcome {
    std::optional<DirectTranscriptCleanupResult> result;
    std::optional<TranscriptionClientError> error;
};

// A missing result means the task did not end within the wait; a TranscriptionClientError becomes
// the error member, and any other exception fails the test.
CleanupOutcome cleanupOutcomeOf(std::optional<std::expected<DirectTranscriptCleanupResult, std::exception_ptr>> done) {
    if (!done) {
        ADD_FAILURE() << "the cleanup did not end";
        return {};
    }
    if (*done)
        return {std::move(**done), std::nullopt};
    try {
        std::rethrow_exception(done->error());
    } catch (const TranscriptionClientError& error) {
        return {std::nullopt, error};
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected failure: " << error.what();
        return {};
    }
}

TestResponse cleanupAnswer(std::string body, int status = 200) {
    TestResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Stage texts of a cleaned dictation as the backend writes them.
nlohmann::json cleanupStages(std::string_view requestID) {
    // The request ID is a parameter so a test can build stages that belong to another request.
    return {{"version", 1},
            {"request_id", requestID},
            {"original", {{"text", "привет как дела"}}},
            {"proposal", {{"text", "Привет, как дела?"}}},
            {"final", {{"text", "Привет, как дела?"}}},
            {"editor_outcome", "accepted"},
            {"last_attempt_outcome", "ok"},
            {"proposal_outcome", "accepted"},
            {"delivery_status", "not_attempted"}};
}

// Real requests over the Beast HTTP client and TLS to a cleanup endpoint on loopback.
class DirectTranscriptCleanupClientTest : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("cleanup-test");
    testsupport::TestCertificateAuthority authority;
    // The server presents a certificate issued by the test authority.
    testsupport::LoopbackHttpServer server{testsupport::LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    platform::linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    // The immediately invoked lambda builds a configuration that trusts the authority's
    // certificate.
    std::shared_ptr<platform::HttpSession> session = factory.makeSession([this] {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return configuration;
    }());

    CleanupOutcome cleanup(std::string text, TranscriptionModel model = TranscriptionModel::vivoraV2,
                           TextProcessingMode mode = TextProcessingMode::minimal,
                           std::optional<DictationTextStyleWire> style = std::nullopt,
                           std::optional<std::string> bundle = std::nullopt) {
        // A new client for every call, pointed at the loopback route with the token
        // "bearer-cleanup".
        auto client = std::make_shared<DirectTranscriptCleanupClient>(server.url("/v1/text/cleanup"), "bearer-cleanup",
                                                                      session, queue);
        auto spawned = testsupport::spawnObserved(*queue, client->cleanup(std::move(text), model, mode, style,
                                                                          *platform::Uuid::parse(kCleanupRequestID),
                                                                          std::move(bundle)));
        // Waits up to 20 seconds for the task to end.
        return cleanupOutcomeOf(spawned.waitFor(20s));
    }

    // Parses the body of the latest request, or gives a null JSON value when none was sent.
    nlohmann::json sentPayload() const {
        auto requests = server.requests();
        return requests.empty() ? nlohmann::json() : nlohmann::json::parse(requests.back().body);
    }
};

} // namespace

TEST_F(DirectTranscriptCleanupClientTest, SendsTheTrimmedTranscriptAndReturnsTheCleanedText) {
    // Surrounding whitespace in text and raw_text is trimmed from the result, and unknown_key is
    // ignored.
    nlohmann::json answer = {{"text", "  Привет, как дела?\n"},
                             {"raw_text", " привет как дела "},
                             {"trailing_was_incomplete_signal", true},
                             {"text_style", {{"applied", true}, {"lowercase", false}, {"greeting_only", true}}},
                             {"dictation_stages", cleanupStages(kCleanupRequestID)},
                             {"unknown_key", 1}};
    server.route("POST", "/v1/text/cleanup", cleanupAnswer(answer.dump()));
    DictationTextStyleWire style;
    style.casing = "lower";
    // The transcript's leading and trailing newlines, spaces and tab are trimmed before sending.
    auto outcome = cleanup("\n  привет как дела  \t", TranscriptionModel::vivoraV2, TextProcessingMode::light, style,
                           "com.example.Notes");
    ASSERT_TRUE(outcome.result) << (outcome.error ? outcome.error->what() : "");
    EXPECT_EQ(outcome.result->text, "Привет, как дела?");
    EXPECT_EQ(outcome.result->rawText, "привет как дела");
    EXPECT_TRUE(outcome.result->trailingWasIncompleteSignal);
    EXPECT_EQ(outcome.result->textStyle, (DictationTextStylePresentation{true, false, true}));
    ASSERT_TRUE(outcome.result->dictationStages);
    EXPECT_EQ(outcome.result->dictationStages->final.text, "Привет, как дела?");

    ASSERT_EQ(server.requests().size(), 1u);
    auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer bearer-cleanup");
    EXPECT_EQ(request.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(request.headers.get("X-Feedback-Stage-Capability"), "2");
    EXPECT_EQ(request.headers.get("X-Request-ID"), kCleanupRequestID);
    // Only casing was given, yet the text_style sent also carries greeting and quotes values.
    EXPECT_EQ(
        sentPayload(),
        nlohmann::json({{"text", "привет как дела"},
                        {"source_model", "vivora_v2"},
                        {"text_processing_mode", "light"},
                        {"text_style", {{"greeting", "exclamation"}, {"casing", "lower"}, {"quotes", "guillemets"}}},
                        {"client_app_bundle_id", "com.example.Notes"}}));
}

// Style and bundle are not given here, so neither appears in the payload, and an answer without
// them yields a default presentation, no raw text and no stages.
TEST_F(DirectTranscriptCleanupClientTest, NamesModelAndModeByTheirWireValuesAndLeavesOutWhatWasNotGiven) {
    struct Case {
        TranscriptionModel model;
        TextProcessingMode mode;
        const char* sourceModel;
        const char* wireMode;
    };
    const Case cases[] = {
        {TranscriptionModel::vivoraV2, TextProcessingMode::recognitionOnly, "vivora_v2", "no_llm"},
        {TranscriptionModel::vivoraV2Realtime, TextProcessingMode::repairOnly, "vivora_v2_realtime", "repair_only"},
        {TranscriptionModel::vivoraV2Realtime, TextProcessingMode::minimal, "vivora_v2_realtime", "minimal"},
    };
    server.route("POST", "/v1/text/cleanup", cleanupAnswer(R"({"text": "ок"})"));
    for (const auto& c : cases) {
        auto outcome = cleanup("ок", c.model, c.mode);
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(outcome.result->textStyle, DictationTextStylePresentation{}) << "no style in the answer";
        EXPECT_FALSE(outcome.result->rawText);
        EXPECT_FALSE(outcome.result->dictationStages);
        EXPECT_EQ(
            sentPayload(),
            nlohmann::json({{"text", "ок"}, {"source_model", c.sourceModel}, {"text_processing_mode", c.wireMode}}));
    }
}

// Even a model refused in the next test gets an empty result for a blank transcript, so the blank
// check comes before the model check; U+3000 counts as blank.
TEST_F(DirectTranscriptCleanupClientTest, BlankTranscriptComesBackEmptyWithoutARequestWhateverTheModel) {
    for (auto model : {TranscriptionModel::vivoraV2, TranscriptionModel::tavrin}) {
        auto outcome = cleanup(" \n\t\u3000", model);
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(*outcome.result, DirectTranscriptCleanupResult{});
    }
    EXPECT_TRUE(server.requests().empty());
}

// Refused models fail with invalidResponse before anything is sent.
TEST_F(DirectTranscriptCleanupClientTest, TranscriptsOfOtherModelsAreRefusedBeforeAnyRequest) {
    for (auto model : {TranscriptionModel::tavrin, TranscriptionModel::ultra, TranscriptionModel::custom}) {
        auto outcome = cleanup("текст", model);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(*outcome.error, TranscriptionClientError::invalidResponse());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DirectTranscriptCleanupClientTest, JudgesTheAnswerByStatusSizeAndContent) {
    // Builds a body of exactly size bytes: the 25-byte prefix ("ок" takes 4 bytes in UTF-8), size
    // - 27 letters x, and 2 closing bytes; for 256,000 that is 25 + 255,973 + 2.
    auto padded = [](std::size_t size) {
        std::string body = R"({"text": "ок", "pad": ")";
        body += std::string(size - body.size() - 2, 'x');
        return body + "\"}";
    };
    struct Case {
        const char* name;
        TestResponse answer;
        std::optional<TranscriptionClientError> error;
        std::optional<std::string> rawText;
        bool hasStages = false;
    };
    const auto requestID = std::string(kCleanupRequestID);
    const auto otherRequest = std::string("00000000-0000-4000-8000-000000000001");
    // A 404 maps to an HTTP error with a message; a body-less 204, an oversized body, blank,
    // missing or non-string text, a non-object or a malformed text_style all fail as
    // invalidResponse.
    const Case cases[] = {
        {"404", cleanupAnswer("{\"text\": \"ок\"}", 404),
         TranscriptionClientError::httpError(404, "Text processing unavailable"), std::nullopt, false},
        {"204 without a body", cleanupAnswer("", 204), TranscriptionClientError::invalidResponse(), std::nullopt,
         false},
        {"exactly 256,000 bytes", cleanupAnswer(padded(256'000)), std::nullopt, std::nullopt, false},
        {"256,001 bytes", cleanupAnswer(padded(256'001)), TranscriptionClientError::invalidResponse(), std::nullopt,
         false},
        {"blank text", cleanupAnswer(R"({"text": "  "})"), TranscriptionClientError::invalidResponse(), std::nullopt,
         false},
        {"no text", cleanupAnswer(R"({"raw_text": "ок"})"), TranscriptionClientError::invalidResponse(), std::nullopt,
         false},
        {"text not a string", cleanupAnswer(R"({"text": 5})"), TranscriptionClientError::invalidResponse(),
         std::nullopt, false},
        {"not an object", cleanupAnswer(R"(["ок"])"), TranscriptionClientError::invalidResponse(), std::nullopt, false},
        {"malformed text style", cleanupAnswer(R"({"text": "ок", "text_style": {"applied": "yes"}})"),
         TranscriptionClientError::invalidResponse(), std::nullopt, false},
        {"blank raw text", cleanupAnswer(R"({"text": "ок", "raw_text": "  "})"), std::nullopt, "", false},
        {"malformed stages", cleanupAnswer(R"({"text": "ок", "dictation_stages": {"version": "one"}})"), std::nullopt,
         std::nullopt, false},
        {"stages of another request",
         cleanupAnswer(nlohmann::json({{"text", "ок"}, {"dictation_stages", cleanupStages(otherRequest)}}).dump()),
         std::nullopt, std::nullopt, false},
        {"stages of this request",
         cleanupAnswer(nlohmann::json({{"text", "ок"}, {"dictation_stages", cleanupStages(requestID)}}).dump()),
         std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the route's answer.
        server.route("POST", "/v1/text/cleanup", c.answer);
        auto outcome = cleanup("ок");
        if (c.error) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(*outcome.error, *c.error);
            continue;
        }
        ASSERT_TRUE(outcome.result) << (outcome.error ? outcome.error->what() : "");
        EXPECT_EQ(outcome.result->text, "ок");
        EXPECT_EQ(outcome.result->rawText, c.rawText);
        EXPECT_EQ(outcome.result->dictationStages.has_value(), c.hasStages);
    }
}

// The server closes the connection before sending a response head, which the client reports as a
// transport error with a non-empty text.
TEST_F(DirectTranscriptCleanupClientTest, AFailedTransferIsATransportError) {
    TestResponse dropped;
    dropped.fault = TestResponse::Fault::closeBeforeHead;
    server.route("POST", "/v1/text/cleanup", dropped);
    auto outcome = cleanup("ок");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorCase(), TranscriptionClientError::Case::transportError);
    EXPECT_FALSE(outcome.error->text().empty());
}

// In virtual time the request is still pending at 7.9 seconds and has failed by 8.1 seconds.
TEST(DirectTranscriptCleanupClientTiming, AnEndpointThatNeverAnswersFailsAfterEightSeconds) {
    concurrency::VirtualTime time;
    auto queue = time.makeSerialQueue("cleanup-timing");
    platform::sim::SimHttpNetwork network;
    platform::sim::SimHttpReply silent;
    silent.neverAnswer = true;
    network.route("POST", "/v1/text/cleanup", silent);
    platform::sim::SimHttpSessionFactory factory(network);
    auto client = std::make_shared<DirectTranscriptCleanupClient>("https://backend.test/v1/text/cleanup", "bearer",
                                                                  factory.makeSession({}), queue);
    auto task = concurrency::spawn(*queue, client->cleanup("ок", TranscriptionModel::vivoraV2,
                                                           TextProcessingMode::minimal, std::nullopt,
                                                           *platform::Uuid::parse(kCleanupRequestID), std::nullopt));
    time.advance(7900ms);
    EXPECT_FALSE(task.isDone());
    time.advance(200ms);
    ASSERT_TRUE(task.isDone() && task.failed());
    try {
        // get rethrows the failure so its case can be checked.
        task.get();
    } catch (const TranscriptionClientError& error) {
        EXPECT_EQ(error.errorCase(), TranscriptionClientError::Case::transportError);
    }
    ASSERT_EQ(network.requests().size(), 1u);
    // The 8-second limit is set as the request's own timeout.
    EXPECT_EQ(network.requests().front().request.timeout, 8s);
}
