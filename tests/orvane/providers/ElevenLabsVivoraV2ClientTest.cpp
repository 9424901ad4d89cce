/*
 * Tests a batch transcription client that first asks a backend for a single-use token using a
 * bearer credential, then posts the audio as multipart form data to a speech-to-text endpoint with
 * that token in the query string. The fixture serves both endpoints from one loopback TLS server,
 * which the session trusts through a test certificate authority. Each transcription runs on a
 * serial queue and is turned into a response or a client error. The cases cover token checks and
 * escaping, error-message extraction, response validation, blank and long transcripts, empty audio
 * and dropped connections. A last case checks the timeouts chosen from audio length, on a
 * simulated network with virtual time.
 */
#include "orvane/providers/ElevenLabsVivoraV2Client.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimCrypto.h"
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

// Parsed into every request by batchDictation and expected back, in upper-case form, on the
// response.
constexpr std::string_view kBatchRequestID = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
constexpr std::string_view kTokenPath = "/v1/vivora/single-use-token";
constexpr std::string_view kSpeechPath = "/v1/speech-to-text";

// A finished task sets response on success or error on a TranscriptionClientError; both stay empty
// after batchOutcomeOf has recorded a test failure.
struct BatchOutcome {
    std::optional<TranscriptionResponse> response;
    std::optional<TranscriptionClientError> error;
};

TestResponse batchAnswer(std::string body, int status = 200) {
    TestResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The audio bytes include a zero byte and 0xfe, so the upload test can check that binary data
// reaches the multipart body unchanged. The duration parameter lets the timing test pass nullopt
// or a negative length.
TranscriptionRequest batchDictation(std::optional<double> duration = 7.0) {
    TranscriptionRequest request;
    request.requestID = *platform::Uuid::parse(kBatchRequestID);
    request.audioData = {'O', 'g', 'g', 'S', 0, 0xfe};
    request.audioDurationSeconds = duration;
    request.fileName = "audio.ogg";
    request.mimeType = "audio/ogg";
    request.language = "ru";
    return request;
}

// A nullopt argument means waitFor ran out of time. Exceptions other than TranscriptionClientError
// are reported as failures instead of escaping the test.
BatchOutcome batchOutcomeOf(std::optional<std::expected<TranscriptionResponse, std::exception_ptr>> done) {
    if (!done) {
        ADD_FAILURE() << "the transcription did not end";
        return {};
    }
    if (*done)
        return {std::move(**done), std::nullopt};
    try {
        // The only way to catch by type from an exception_ptr is to rethrow it.
        std::rethrow_exception(done->error());
    } catch (const TranscriptionClientError& error) {
        return {std::nullopt, error};
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected failure: " << error.what();
        return {};
    }
}

// The backend's token endpoint and the provider's speech-to-text endpoint, both on one loopback TLS server.
class ElevenLabsVivoraV2ClientTest : public ::testing::Test {
protected:
    // A real-time runtime, because the Beast session does real socket I/O against the loopback
    // server.
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("vivora-batch-test");
    testsupport::TestCertificateAuthority authority;
    // The server's certificate comes from the same authority whose PEM the session trusts below,
    // so the TLS handshake needs no system roots.
    testsupport::LoopbackHttpServer server{testsupport::LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    platform::linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    // An immediately invoked lambda, so the configuration can be filled in within a member
    // initializer.
    std::shared_ptr<platform::HttpSession> session = factory.makeSession([this] {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return configuration;
    }());
    platform::sim::SimCrypto crypto;

    // Builds a fresh client on each call but reuses the one session and queue, so looping tests
    // re-run against whatever routes they set last.
    BatchOutcome transcribe(TranscriptionRequest request = batchDictation()) {
        ElevenLabsVivoraV2Client client(server.url(kTokenPath), server.url(kSpeechPath), "bearer-batch", session, queue,
                                        crypto);
        auto spawned = testsupport::spawnObserved(*queue, client.transcribe(std::move(request)));
        return batchOutcomeOf(spawned.waitFor(20s));
    }

    // The loop tests call this again for each case, relying on the newest route for the path being
    // the one served.
    void token(std::string body, int status = 200) {
        server.route("POST", std::string(kTokenPath), batchAnswer(std::move(body), status));
    }
    void transcript(std::string body, int status = 200) {
        server.route("POST", std::string(kSpeechPath), batchAnswer(std::move(body), status));
    }

    // The server log also holds token requests and grows across loop cases, so callers compare
    // counts taken before and after a transcription.
    std::vector<testsupport::RecordedRequest> uploads() const {
        std::vector<testsupport::RecordedRequest> found;
        for (const auto& request : server.requests())
            if (request.path == kSpeechPath)
                found.push_back(request);
        return found;
    }
};

} // namespace

TEST_F(ElevenLabsVivoraV2ClientTest, FetchesASingleUseTokenThenUploadsTheAudioWithIt) {
    token(R"({"token": "sut_1a2b3c"})");
    transcript(R"({"text": "  Привет, мир \n", "language_code": "rus"})");
    auto outcome = transcribe();
    // Puts the error text into the failure output when no response came back.
    ASSERT_TRUE(outcome.response) << (outcome.error ? outcome.error->what() : "");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& tokenRequest = requests[0];
    EXPECT_EQ(tokenRequest.method, "POST");
    EXPECT_EQ(tokenRequest.path, kTokenPath);
    // Only the token request carries the bearer credential; the upload below must not.
    EXPECT_EQ(tokenRequest.headers.get("Authorization"), "Bearer bearer-batch");
    EXPECT_EQ(tokenRequest.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(tokenRequest.body, "{}");

    const auto& upload = requests[1];
    EXPECT_EQ(upload.method, "POST");
    // The target includes the query string, which the plain path field would not show.
    EXPECT_EQ(upload.target, std::string(kSpeechPath) + "?token=sut_1a2b3c");
    EXPECT_FALSE(upload.headers.get("Authorization")) << "the provider sees only the single-use token";
    auto contentType = upload.headers.get("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    // The boundary is generated, so the test reads it back from the header and rebuilds the exact
    // body expected.
    ASSERT_TRUE(contentType.starts_with(prefix + "Boundary-")) << contentType;
    const auto boundary = contentType.substr(prefix.size());
    auto part = [&](std::string_view name, std::string_view value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
               std::string(value) + "\r\n";
    };
    // The text fields come in name order, then the file part with its file name and MIME type,
    // then the closing delimiter.
    EXPECT_EQ(upload.body, part("language_code", "ru") + part("model_id", "vivora_v2") + part("no_verbatim", "false") +
                               part("tag_audio_events", "false") + part("timestamps_granularity", "none") + "--" +
                               boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.ogg\"\r\n"
                               "Content-Type: audio/ogg\r\n\r\nOggS" +
                               std::string("\0\xfe", 2) + "\r\n--" + boundary + "--\r\n");

    const auto& response = *outcome.response;
    // Leading and trailing spaces and the newline are trimmed from the text, while stages.original
    // below keeps the raw transcript.
    EXPECT_EQ(response.text, "Привет, мир");
    EXPECT_EQ(response.provider, "elevenlabs_vivora_v2");
    EXPECT_EQ(response.requestID.upperString(), kBatchRequestID);
    EXPECT_FALSE(response.warning);
    // The uploaded Ogg bytes come back in this field unchanged.
    EXPECT_EQ(response.audioM4A, batchDictation().audioData);
    EXPECT_FALSE(response.rawText);
    EXPECT_FALSE(response.trailingWasIncompleteSignal);
    EXPECT_FALSE(response.suppressedSilence);
    EXPECT_FALSE(response.insertionFormatting);
    EXPECT_FALSE(response.deliveryReceipt);
    EXPECT_EQ(response.textStyle, DictationTextStylePresentation{});
    ASSERT_TRUE(response.dictationStages);
    const auto& stages = *response.dictationStages;
    // No editing step ran, so the proposal and final stages are reported as unavailable, with
    // reasons.
    EXPECT_EQ(stages.original, DictationStageText::withText("  Привет, мир \n"));
    EXPECT_EQ(stages.proposal, DictationStageText::unavailable("not_called"));
    EXPECT_EQ(stages.final, DictationStageText::unavailable("not_prepared"));
    EXPECT_EQ(stages.editorOutcome, "not_called");
    EXPECT_EQ(stages.lastAttemptOutcome, "not_called");
    EXPECT_EQ(stages.proposalOutcome, "unknown");
    EXPECT_EQ(stages.deliveryStatus, "not_attempted");
    EXPECT_FALSE(stages.editorModel);
    EXPECT_TRUE(stages.attemptID);
}

TEST_F(ElevenLabsVivoraV2ClientTest, OnlyAUsableTokenLeadsToAnUpload) {
    struct Case {
        const char* name;
        std::string answer;
        bool usable;
    };
    // nlohmann escapes the newline and the no-break space, so those tokens reach the client as
    // valid JSON strings.
    auto tokenOf = [](std::string value) { return nlohmann::json({{"token", value}}).dump(); };
    // 4,096 characters is the longest token accepted. Empty tokens, tokens with ASCII or Unicode
    // whitespace, non-string values, a missing field and a non-JSON body are all rejected.
    const Case cases[] = {
        {"4,096 characters", tokenOf(std::string(4096, 'a')), true},
        {"4,097 characters", tokenOf(std::string(4097, 'a')), false},
        {"empty", tokenOf(""), false},
        {"with a space", tokenOf("abc def"), false},
        {"with a newline", tokenOf("abc\n"), false},
        {"with a no-break space", tokenOf("abc\u00a0def"), false},
        {"not a string", R"({"token": 42})", false},
        {"missing", R"({"value": "abc"})", false},
        {"not JSON", "token=abc", false},
    };
    // Routed once; only the token answer changes between cases.
    transcript(R"({"text": "ок"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto uploadsBefore = uploads().size();
        token(c.answer);
        auto outcome = transcribe();
        if (c.usable) {
            EXPECT_TRUE(outcome.response);
            EXPECT_EQ(uploads().size(), uploadsBefore + 1);
        } else {
            ASSERT_TRUE(outcome.error);
            // A rejected token ends in invalidResponse, with no upload attempted.
            EXPECT_EQ(*outcome.error, TranscriptionClientError::invalidResponse());
            EXPECT_EQ(uploads().size(), uploadsBefore);
        }
    }
}

TEST_F(ElevenLabsVivoraV2ClientTest, ATokenCannotAddQueryParametersToTheUpload) {
    // Each reserved character is percent-encoded ('+' as %2B, '&' as %26, '#' as %23). Otherwise
    // "&model_id=x" would become a second parameter and '#' would cut the target short.
    token(R"({"token": "a+b/c=&model_id=x#y"})");
    transcript(R"({"text": "ок"})");
    ASSERT_TRUE(transcribe().response);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads().front().target, std::string(kSpeechPath) + "?token=a%2Bb%2Fc%3D%26model_id%3Dx%23y");
}

TEST_F(ElevenLabsVivoraV2ClientTest, RefusedRequestsCarryTheServersMessage) {
    struct Case {
        const char* name;
        int tokenStatus;
        int uploadStatus;
        std::string body;
        TranscriptionClientError expected;
    };
    // The HTTP status is kept. The message comes from "detail" for the token endpoint and from
    // "error.message" for the provider; a non-JSON body gives the fixed fallback text.
    const Case cases[] = {
        {"token refused", 401, 200, R"({"detail": "Сессия истекла"})",
         TranscriptionClientError::httpError(401, "Сессия истекла")},
        {"upload refused", 200, 429, R"({"error": {"message": "Too many requests"}})",
         TranscriptionClientError::httpError(429, "Too many requests")},
        {"upload refused without JSON", 200, 502, "<html>Bad gateway</html>",
         TranscriptionClientError::httpError(502, "Provider request failed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stage meant to succeed gets a normal body, and the failing stage gets c.body with
        // its status.
        token(c.tokenStatus == 200 ? R"({"token": "t"})" : c.body, c.tokenStatus);
        transcript(c.uploadStatus == 200 ? R"({"text": "ок"})" : c.body, c.uploadStatus);
        auto outcome = transcribe();
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(*outcome.error, c.expected);
    }
}

TEST_F(ElevenLabsVivoraV2ClientTest, ReadsTheTranscriptOnlyFromAJsonObjectWithAStringText) {
    token(R"({"token": "t"})");
    struct Case {
        const char* name;
        std::string body;
        bool valid;
    };
    std::string large = R"({"text": "ок", "pad": ")";
    // The closing quote and brace take the last 2 bytes, so the body is exactly 2,000,001 bytes,
    // one over the limit in the test name.
    large += std::string(2'000'001 - large.size() - 2, 'x') + "\"}";
    const Case cases[] = {
        {"text not a string", R"({"text": null})", false},
        {"no text", R"({"words": []})", false},
        {"an array", R"(["ок"])", false},
        {"over 2,000,000 bytes", large, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transcript(c.body);
        auto outcome = transcribe();
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(*outcome.error, TranscriptionClientError::invalidResponse());
    }
}

TEST_F(ElevenLabsVivoraV2ClientTest, BlankTranscriptIsNoErrorButCarriesAWarning) {
    token(R"({"token": "t"})");
    // A transcript of whitespace only trims to "", which is reported through a warning instead of
    // an error, while the raw spaces stay in the original stage.
    transcript(R"({"text": "   "})");
    auto outcome = transcribe();
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->text, "");
    EXPECT_EQ(outcome.response->warning, "Vivora v2 returned an empty transcript.");
    ASSERT_TRUE(outcome.response->dictationStages);
    EXPECT_EQ(outcome.response->dictationStages->original.text, "   ");
}

TEST_F(ElevenLabsVivoraV2ClientTest, ALongTranscriptIsReturnedWholeButItsStageTextIsLimited) {
    token(R"({"token": "t"})");
    // 65,537 bytes, one past 64 KiB. The response keeps it all, but the stage record replaces it
    // with a "size_limit" marker.
    const std::string text(65'537, 'a');
    transcript(nlohmann::json({{"text", text}}).dump());
    auto outcome = transcribe();
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->text, text);
    ASSERT_TRUE(outcome.response->dictationStages);
    EXPECT_EQ(outcome.response->dictationStages->original, DictationStageText::unavailable("size_limit"));
}

TEST_F(ElevenLabsVivoraV2ClientTest, EmptyAudioIsRefusedWithoutAnyRequest) {
    auto request = batchDictation();
    request.audioData.clear();
    // Empty audio fails before the token request, so the server log stays empty.
    auto outcome = transcribe(request);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, TranscriptionClientError::emptyAudio());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ElevenLabsVivoraV2ClientTest, AFailedTransferIsATransportError) {
    TestResponse dropped;
    // The server closes the connection before sending response headers. Only the error case is
    // compared, not its message.
    dropped.fault = TestResponse::Fault::closeBeforeHead;
    server.route("POST", std::string(kTokenPath), dropped);
    auto outcome = transcribe();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorCase(), TranscriptionClientError::Case::transportError);
}

// providerErrorMessage is static, so it is tested here without a network. A string "detail" comes
// first, then a top-level "message", then "error.message". A non-string value is skipped, and a
// flat "error" string is not used.
TEST(ElevenLabsVivoraV2ClientMessage, ErrorMessageComesFromDetailMessageOrErrorMessageInThatOrder) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    std::string oversized = R"({"detail": ")";
    // Same arithmetic as the transcript case: exactly 16,385 bytes, which is too large to parse,
    // so the fallback text is used.
    oversized += std::string(16'385 - oversized.size() - 2, 'x') + "\"}";
    const Case cases[] = {
        {"detail", R"({"detail": "bad audio", "message": "other"})", "bad audio"},
        {"detail an object", R"({"detail": {"status": "x"}, "message": "from message"})", "from message"},
        {"only error.message", R"({"error": {"message": "from error"}})", "from error"},
        {"detail object, no message", R"({"detail": {"a": 1}, "error": {"message": "nested"}})", "nested"},
        {"nothing usable", R"({"detail": {"a": 1}, "error": "flat"})", "Provider request failed"},
        {"600 characters", nlohmann::json({{"detail", std::string(600, 'd')}}).dump(), std::string(512, 'd')},
        {"16,385 bytes", oversized, "Provider request failed"},
        {"not JSON", "Internal Server Error", "Provider request failed"},
        {"empty", "", "Provider request failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElevenLabsVivoraV2Client::providerErrorMessage(c.body), c.expected) << c.name;
    // Each "ж" is two bytes in UTF-8. 600 of them cut to 512 letters (1,024 bytes) shows that the
    // 512 limit counts characters, not bytes, and never splits one.
    std::string cyrillic;
    for (int i = 0; i < 600; ++i)
        cyrillic += "ж";
    std::string expected;
    for (int i = 0; i < 512; ++i)
        expected += "ж";
    EXPECT_EQ(ElevenLabsVivoraV2Client::providerErrorMessage(nlohmann::json({{"message", cyrillic}}).dump()), expected);
}

// The simulated network and virtual time let runUntilIdle finish both requests without waiting in
// real time.
TEST(ElevenLabsVivoraV2ClientTiming, UploadTimeOutFollowsTheAudioLengthAndTheTokenRequestHasTen) {
    struct Case {
        std::optional<double> duration;
        concurrency::Duration expected;
    };
    // Seven seconds of audio gets 8 s, 100 s gets 20 s and 900 s gets 120 s. A missing or negative
    // duration gets the same 8 s as the shortest case.
    const Case cases[] = {{7.0, 8s}, {100.0, 20s}, {900.0, 120s}, {std::nullopt, 8s}, {-1.0, 8s}};
    for (const auto& c : cases) {
        concurrency::VirtualTime time;
        auto queue = time.makeSerialQueue("vivora-batch-timing");
        platform::sim::SimHttpNetwork network;
        platform::sim::SimHttpReply tokenReply;
        tokenReply.body = R"({"token": "t"})";
        // Routes here are matched by method and path, so the different hosts of the two URLs do
        // not matter.
        network.route("POST", "/token", tokenReply);
        platform::sim::SimHttpReply transcriptReply;
        transcriptReply.body = R"({"text": "ок"})";
        network.route("POST", "/v1/speech-to-text", transcriptReply);
        platform::sim::SimHttpSessionFactory factory(network);
        platform::sim::SimCrypto crypto;
        ElevenLabsVivoraV2Client client("https://backend.test/token", "https://provider.test/v1/speech-to-text",
                                        "bearer", factory.makeSession({}), queue, crypto);
        auto task = concurrency::spawn(*queue, client.transcribe(batchDictation(c.duration)));
        time.runUntilIdle();
        ASSERT_TRUE(task.isDone() && !task.failed());
        auto requests = network.requests();
        ASSERT_EQ(requests.size(), 2u);
        // The token request always gets 10 s, whatever the audio length.
        EXPECT_EQ(requests[0].request.timeout, 10s);
        EXPECT_EQ(requests[1].request.timeout, c.expected) << c.duration.value_or(0);
    }
}
