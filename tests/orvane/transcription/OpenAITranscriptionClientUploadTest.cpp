/*
 * Tests the client's upload path, from request to typed result or typed error. Each case routes or
 * queues simulated replies for the endpoint, runs transcribe, and then checks the returned text,
 * the error value, the sent headers and body, the per-attempt diagnostics and whether the session
 * was rebuilt. Transport failures rebuild an owned session and ask the caller to retry. Oversized
 * or undecodable bodies, HTTP error statuses and unconfirmed models fail without a rebuild. A
 * deadline that is already used up fails before any request is made, and one with time left is
 * sent to the relay as headers and as the request timeout.
 */
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "tests/orvane/transcription/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::clienttest;
using namespace std::chrono_literals;

namespace {

class OpenAITranscriptionClientUpload : public ClientRig {
protected:
    // This builds a reply that fails at the transport level with a connection-lost error instead
    // of returning an HTTP status.
    platform::sim::SimHttpReply lostConnection() {
        platform::sim::SimHttpReply reply;
        reply.failure = platform::HttpError::urlLoading(platform::HttpErrorCode::networkConnectionLost,
                                                        "The network connection was lost.");
        return reply;
    }
};

TEST_F(OpenAITranscriptionClientUpload, ADirectUploadSendsTheMultipartFormAndReturnsTheTrimmedText) {
    network.route("POST", kClientEndpoint, clientTestReply(200, R"({"text":"  привет мир \n","raw_text":"  "})"));
    auto client = makeClient(relayOptions());
    const auto response = run(client->transcribe(observedRequest()));

    // Surrounding whitespace and the newline are trimmed. A raw_text made only of spaces is
    // treated as absent.
    EXPECT_EQ(response.text, "привет мир");
    EXPECT_FALSE(response.rawText);
    EXPECT_FALSE(response.warning);
    EXPECT_EQ(response.provider, "openai");
    EXPECT_EQ(response.audioM4A, clientTestRequest().audioData);
    EXPECT_FALSE(response.dictationStages); // a relay client takes no stand-in stages

    const auto sent = sentTo(kClientEndpoint);
    ASSERT_EQ(sent.size(), 1U);
    const auto& headers = sent.front().request.headers;
    EXPECT_EQ(headers.get("Authorization"), "Bearer resolved-token");
    EXPECT_EQ(headers.get("X-Request-ID"), clientTestRequest().requestID.upperString());
    // Headers on a direct upload: the resolved bearer, the upper-case request ID and the stage
    // capability value. No installation header is sent.
    EXPECT_EQ(headers.get("X-Feedback-Stage-Capability"), "2");
    EXPECT_FALSE(headers.contains("X-Tavrin-Installation"));
    ASSERT_TRUE(headers.get("Content-Type"));
    EXPECT_TRUE(headers.get("Content-Type")->starts_with("multipart/form-data; boundary=Boundary-"));
    const auto& body = std::get<std::string>(sent.front().request.body);
    // The body is a multipart form with CRLF-separated parts. It holds the model name, a json
    // response format and the audio under the filename audio.ogg.
    EXPECT_NE(body.find("name=\"model\"\r\n\r\ntavrin-v1\r\n"), std::string::npos);
    EXPECT_NE(body.find("name=\"response_format\"\r\n\r\njson\r\n"), std::string::npos);
    EXPECT_NE(body.find("filename=\"audio.ogg\""), std::string::npos);

    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_EQ(attempts.front().outcome, ClientHTTPAttemptDiagnostic::Outcome::responded);
    EXPECT_EQ(attempts.front().httpStatus, 200);
    EXPECT_EQ(attempts.front().transportMetadata.at("http_route"), "unknown");
    EXPECT_EQ(attempts.front().transportMetadata.at("http_launch_reason"), "selected_primary");
    // The diagnostic's attempt ID matches the attempt-ID header actually sent, which ties the
    // diagnostic to the request.
    EXPECT_EQ(attempts.front().transportMetadata.at("http_attempt_id"), *headers.get("X-Tavrin-Attempt-ID"));
    EXPECT_EQ(run(client->inFlightTranscribes()), 0);
}

TEST_F(OpenAITranscriptionClientUpload, EmptyAudioFailsBeforeAnyNetworkUse) {
    auto client = makeClient(relayOptions());
    auto request = clientTestRequest();
    request.audioData.clear();
    // Empty audio is refused before the resolver is asked and before any request is sent.
    const auto error = failureOf(client->transcribe(request));
    EXPECT_EQ(clientErrorOf<TranscriptionClientError>(error), TranscriptionClientError::emptyAudio());
    EXPECT_TRUE(network.requests().empty());
    EXPECT_EQ(resolver->calls, 0);
}

TEST_F(OpenAITranscriptionClientUpload, ALeaseIsUsedInsteadOfTheResolverAndAnEmptyBearerSendsNoAuthorization) {
    network.route("POST", kClientEndpoint, clientTestReply(200, R"({"text":"x"})"));
    auto client = makeClient(relayOptions());
    (void)run(client->transcribe(clientTestRequest(), TranscriptionAuthorizationLease{"lease-token", std::nullopt}));
    (void)run(client->transcribe(clientTestRequest(), TranscriptionAuthorizationLease{"", std::nullopt}));
    const auto sent = sentTo(kClientEndpoint);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].request.headers.get("Authorization"), "Bearer lease-token");
    EXPECT_FALSE(sent[1].request.headers.contains("Authorization"));
    EXPECT_EQ(resolver->calls, 0);
}

TEST_F(OpenAITranscriptionClientUpload, ATransportFailureRebuildsTheSessionAndTellsTheManagerToRetry) {
    // The queued failure answers only the first POST. Later POSTs fall through to the routed
    // success.
    network.enqueue("POST", kClientEndpoint, lostConnection());
    network.route("POST", kClientEndpoint, clientTestReply(200, R"({"text":"второй раз"})"));
    auto client = makeClient(relayOptions());
    const auto before = run(client->connection());

    const auto error = failureOf(client->transcribe(observedRequest()));
    const auto typed = clientErrorOf<TranscriptionClientError>(error);
    ASSERT_TRUE(typed);
    // The error carries the transport message and tells the caller the session has already been
    // refreshed. The owned session is rebuilt with the reason transport_error.
    EXPECT_EQ(*typed, TranscriptionClientError::transportErrorAfterSessionRefresh("The network connection was lost."));
    EXPECT_NE(run(client->connection()), before);
    EXPECT_EQ(log.last("URLSession rebuilt")->fields.front().value, "transport_error");
    const auto line = log.last("Transport error on attempt");
    ASSERT_TRUE(line);
    // The log line carries the URL error code and the host the request went to.
    EXPECT_NE(line->text(false).find("code=url_-1005"), std::string::npos);
    EXPECT_NE(line->text(false).find("route_host=relay.test"), std::string::npos);
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_EQ(attempts.back().outcome, ClientHTTPAttemptDiagnostic::Outcome::failed);
    // A failed transport attempt has no HTTP status in its diagnostic.
    EXPECT_FALSE(attempts.back().httpStatus);

    // The manager's retry runs on the fresh session and says so.
    const auto retried = run(client->transcribe(observedRequest().withClientAttemptNumber(2)));
    EXPECT_EQ(retried.text, "второй раз");
    // Attempt number 2 is labelled as a retry in the diagnostics. It is sent on a different
    // session from the failed attempt.
    EXPECT_EQ(attempts.back().transportMetadata.at("http_launch_reason"), "retry");
    const auto sent = sentTo(kClientEndpoint);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_NE(sent[0].session, sent[1].session);
    EXPECT_EQ(run(client->inFlightTranscribes()), 0);
}

TEST_F(OpenAITranscriptionClientUpload, WithAnInjectedSessionATransportFailureStillAsksForARetry) {
    network.route("POST", kClientEndpoint, lostConnection());
    auto options = relayOptions();
    options.injectedSession = sessions->makeSession({});
    auto client = makeClient(options);
    const auto error = failureOf(client->transcribe(clientTestRequest()));
    ASSERT_TRUE(clientErrorOf<TranscriptionClientError>(error));
    // With an injected session the same retry error comes back, even though the rebuild was
    // skipped.
    EXPECT_EQ(clientErrorOf<TranscriptionClientError>(error)->errorCase(),
              TranscriptionClientError::Case::transportErrorAfterSessionRefresh);
    EXPECT_EQ(run(client->connection())->session(), options.injectedSession);
    EXPECT_TRUE(log.contains("Skipping URLSession rebuild — externally-injected session in use"));
}

TEST_F(OpenAITranscriptionClientUpload, ABodyOverEightMebibytesIsAnInvalidResponseWithoutRebuild) {
    // 8,388,609 bytes is one byte over 8 × 1,048,576, which is the smallest body that fails.
    network.route("POST", kClientEndpoint, clientTestReply(200, std::string(8'388'609, 'x')));
    auto client = makeClient(relayOptions());
    const auto before = run(client->connection());
    const auto error = failureOf(client->transcribe(observedRequest()));
    // The oversized body fails as an invalid response. The session is kept, and the diagnostic
    // still records the 200 status.
    EXPECT_EQ(clientErrorOf<TranscriptionClientError>(error), TranscriptionClientError::invalidResponse());
    EXPECT_EQ(run(client->connection()), before);
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_EQ(attempts.front().outcome, ClientHTTPAttemptDiagnostic::Outcome::failed);
    EXPECT_EQ(attempts.front().httpStatus, 200);
}

TEST_F(OpenAITranscriptionClientUpload, ADeadlineUsedUpBeforeSendingFailsWithoutDiagnosticOrRebuild) {
    auto client = makeClient(relayOptions());
    auto request = observedRequest();
    CloudDictationTimeoutPolicy policy;
    policy.totalBudgetMilliseconds = 5'000;
    request.cloudDeadline = CloudDictationDeadline::startingAt(time.continuousNow(), policy);
    // The 5,000 ms budget is used up 6 s later. The deadline error comes back before any
    // diagnostic, request or rebuild.
    time.advance(6s);
    const auto before = run(client->connection());
    const auto error = failureOf(client->transcribe(request));
    EXPECT_TRUE(clientErrorOf<CloudDictationDeadlineExceeded>(error));
    EXPECT_TRUE(attempts.empty());
    EXPECT_TRUE(network.requests().empty());
    EXPECT_EQ(run(client->connection()), before);
}

TEST_F(OpenAITranscriptionClientUpload, ARelayDictationWithADeadlineCarriesTheDeadlineHeaders) {
    network.route("POST", kClientEndpoint, clientTestReply(200, R"({"text":"x"})"));
    auto client = makeClient(relayOptions());
    auto request = clientTestRequest();
    CloudDictationTimeoutPolicy policy;
    policy.revision = 7;
    policy.totalBudgetMilliseconds = 20'000;
    request.cloudDeadline = CloudDictationDeadline::startingAt(time.continuousNow(), policy);
    (void)run(client->transcribe(request));
    const auto sent = sentTo(kClientEndpoint);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent.front().request.headers.get("X-Tavrin-Budget"), "deadline-v1");
    EXPECT_EQ(sent.front().request.headers.get("X-Tavrin-Deadline-Remaining-Ms"), "20000");
    EXPECT_EQ(sent.front().request.headers.get("X-Tavrin-Policy-Version"), "7");
    // The request timeout follows the remaining budget, 20 s, instead of the 60 s default.
    EXPECT_EQ(sent.front().request.timeout, std::optional<concurrency::Duration>(20s));
}

TEST_F(OpenAITranscriptionClientUpload, ErrorStatusesBecomeHTTPErrorsWithTheServersOrTheStatusText) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    const std::vector<Case> cases{
        {199, "", "informational"},
        {300, "", "multiple choices"},
        {401, R"({"detail":"token expired"})", "token expired"},
        {500, "", "internal server error"},
        {503, R"({"error":{"message":"overloaded"}})", "overloaded"},
    };
    for (const auto& c : cases) {
        network.clearRoutes();
        network.route("POST", kClientEndpoint, clientTestReply(c.status, c.body));
        auto client = makeClient(relayOptions());
        const auto error = failureOf(client->transcribe(clientTestRequest()));
        EXPECT_EQ(clientErrorOf<TranscriptionClientError>(error),
                  TranscriptionClientError::httpError(c.status, c.message))
            << c.status;
    }
}

TEST_F(OpenAITranscriptionClientUpload, TheUltraModelMustBeConfirmedByARelay) {
    struct Case {
        std::optional<std::string> header;
        bool relay;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"ULTRA", true, true},
        {" ultra", true, false},
        {std::nullopt, true, false},
        {std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        network.clearRoutes();
        auto reply = clientTestReply(200, R"({"text":"x"})");
        if (c.header) {
            reply.headers.set("X-Transcription-Model", *c.header);
        }
        network.route("POST", kClientEndpoint, reply);
        auto options = relayOptions();
        options.backendRelayFeaturesEnabled = c.relay;
        auto client = makeClient(options);
        auto request = clientTestRequest();
        request.transcriptionModel = TranscriptionModel::ultra;
        try {
            (void)run(client->transcribe(request));
            EXPECT_TRUE(c.accepted) << c.header.value_or("<none>");
        } catch (const TranscriptionClientError& error) {
            EXPECT_FALSE(c.accepted) << c.header.value_or("<none>");
            // Each rejection surfaces as an invalid response.
            EXPECT_EQ(error, TranscriptionClientError::invalidResponse());
        }
    }
}

TEST_F(OpenAITranscriptionClientUpload, AnEmptyTextIsASuccessWithAWarningAndAnUndecodableBodyIsInvalid) {
    // The two queued replies answer the two transcribe calls below in order.
    network.enqueue("POST", kClientEndpoint, clientTestReply(200, R"({"text":"   "})"));
    network.enqueue("POST", kClientEndpoint, clientTestReply(200, "<html>"));
    auto client = makeClient(relayOptions());
    const auto empty = run(client->transcribe(clientTestRequest()));
    EXPECT_EQ(empty.text, "");
    // Whitespace-only text trims to empty. This counts as a success with a warning, while a body
    // that is not JSON is an invalid response.
    EXPECT_EQ(empty.warning, "Cloud transcription returned an empty transcript.");
    EXPECT_EQ(clientErrorOf<TranscriptionClientError>(failureOf(client->transcribe(clientTestRequest()))),
              TranscriptionClientError::invalidResponse());
}

TEST_F(OpenAITranscriptionClientUpload, AClientWithoutRelayFeaturesFillsInUnavailableStages) {
    network.route("POST", kClientEndpoint, clientTestReply(200, R"({"text":"текст"})"));
    auto options = relayOptions();
    options.backendRelayFeaturesEnabled = false;
    auto client = makeClient(options);
    const auto response = run(client->transcribe(clientTestRequest()));
    ASSERT_TRUE(response.dictationStages);
    // Without relay features, the client fills in the dictation stages itself. They must be valid
    // for the request's ID.
    EXPECT_TRUE(response.dictationStages->isValid(clientTestRequest().requestID));
}

} // namespace
