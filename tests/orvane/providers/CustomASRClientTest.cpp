/*
 * End-to-end tests run CustomASRClient over real HTTPS on loopback, with a server certificate from
 * a test authority that the client's session is configured to trust. The fixture turns a JSON
 * profile fragment into a configuration, runs a transcription on a serial queue and waits for it,
 * then packs the response or the thrown error into a ClientOutcome. The server records every
 * request and connection, so the tests can check the exact multipart body and headers the client
 * sent and prove that refused requests never left. The cases also cover template substitution,
 * header validation, error-status messages, answer formats, the body limit, credential headers,
 * redirects and cancellation.
 */
#include "orvane/providers/CustomASRClient.h"

#include "orvane/providers/CustomASRConfigurationError.h"
#include "orvane/providers/CustomASRProviderError.h"
#include "orvane/transcription/HTTPStatusText.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimCrypto.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace orvane;
using namespace std::chrono_literals;
using testsupport::TestResponse;

namespace {

// A fixed request ID. The response's ID and the substituted {{request_id}} are compared with this
// text in upper case.
constexpr std::string_view kClientRequestID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// The outcome of one transcription: the response, or what it threw.
struct ClientOutcome {
    // Exactly one of the two is set after a transcription that ends. Both are empty when the wait
    // timed out.
    std::optional<TranscriptionResponse> response;
    std::exception_ptr failure;

    // Rethrows the stored exception and catches it as E, returning a copy. An exception of any
    // other type, or no exception, gives nullopt, so callers can test for each error type in turn.
    template <class E>
    std::optional<E> failureAs() const {
        if (!failure)
            return std::nullopt;
        try {
            std::rethrow_exception(failure);
        } catch (const E& error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
    }
    std::optional<TranscriptionClientError> clientError() const { return failureAs<TranscriptionClientError>(); }
};

// Real transfers over the Beast HTTP client and TLS to an OpenAI-style transcription endpoint on loopback.
class CustomASRClientTest : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("custom-asr-test");
    testsupport::TestCertificateAuthority authority;
    // The server presents a certificate issued by the test authority, and the session below trusts
    // only that authority's PEM.
    testsupport::LoopbackHttpServer server{testsupport::LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    platform::linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    // The configuration is built by an immediately invoked lambda, because the fixture's members
    // are initialised in declaration order and the authority must exist first.
    std::shared_ptr<platform::HttpSession> session = factory.makeSession([this] {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return configuration;
    }());
    platform::sim::SimCrypto crypto;

    // A current-form profile for `path` on the server; `members` are further root members, each after a comma.
    CustomASRConfiguration profile(std::string_view members, std::string_view path = "/v1/audio/transcriptions",
                                   std::string_view apiKey = "sk-test") {
        // The members text is spliced straight after the endpoint member, so it must be empty or
        // begin with a comma.
        auto text = "{\"endpoint\": \"" + server.url(path) + "\"" + std::string(members) + "}";
        return CustomASRConfigurationDocument::parse(text, apiKey).configuration;
    }

    // The prompt defaults to a value, so tests that pass nullopt can show what an unset {{prompt}}
    // does.
    static TranscriptionRequest dictation(std::optional<std::string> prompt = "Orvane") {
        TranscriptionRequest request;
        request.requestID = *platform::Uuid::parse(kClientRequestID);
        // The audio starts with the Ogg magic bytes followed by a NUL and a 0xff byte, so the body
        // check proves that binary audio goes out unaltered.
        request.audioData = {'O', 'g', 'g', 'S', 0, 0xff};
        request.fileName = "audio.ogg";
        request.mimeType = "audio/ogg";
        request.language = "ru";
        request.prompt = std::move(prompt);
        // The client does not send these bytes. It hands them back as the response's audioM4A.
        request.localAudioM4A = AudioBytes{'m', '4', 'a'};
        return request;
    }

    ClientOutcome transcribe(CustomASRConfiguration configuration, TranscriptionRequest request = dictation()) {
        auto client = std::make_shared<CustomASRClient>(std::move(configuration), session, queue, crypto);
        auto spawned = testsupport::spawnObserved(*queue, client->transcribe(std::move(request)));
        // The outer optional is empty only when 20 seconds pass without an ending. The inner
        // result holds either the response or an exception_ptr.
        auto result = spawned.waitFor(20s);
        if (!result) {
            ADD_FAILURE() << "the transcription did not end";
            return {};
        }
        if (!*result)
            return {std::nullopt, result->error()};
        return {std::move(**result), nullptr};
    }

    // A status of 200 by default. Error-status tests pass their own.
    static TestResponse answer(std::string body, int status = 200) {
        TestResponse response;
        response.status = status;
        response.body = std::move(body);
        return response;
    }
};

// The session as the client uses it, noting which headers each request names as holding credentials.
class CustomASRCredentialNotingSession final : public platform::HttpSession {
public:
    // Wraps the real session and passes every call through, recording only the credential header
    // names of each started request.
    explicit CustomASRCredentialNotingSession(std::shared_ptr<platform::HttpSession> inner)
        : inner_(std::move(inner)) {}

    // Returns a copy taken under the lock, because the client records requests through startTask
    // while the test reads.
    std::vector<std::vector<std::string>> named() const {
        std::lock_guard lock(mutex_);
        return named_;
    }

    const platform::HttpSessionConfiguration& configuration() const override { return inner_->configuration(); }
    std::shared_ptr<platform::HttpTask> startTask(platform::HttpRequest request, concurrency::Executor& executor,
                                                  platform::HttpTaskDelegate delegate) override {
        {
            std::lock_guard lock(mutex_);
            named_.push_back(request.credentialHeaders);
        }
        return inner_->startTask(std::move(request), executor, std::move(delegate));
    }
    void finishTasksAndInvalidate() override { inner_->finishTasksAndInvalidate(); }
    void invalidateAndCancel() override { inner_->invalidateAndCancel(); }
    bool isInvalidated() const override { return inner_->isInvalidated(); }

private:
    std::shared_ptr<platform::HttpSession> inner_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> named_;
};

// Returns the boundary that follows the multipart prefix of Content-Type, or an empty string when
// the header is missing or has another form.
std::string boundaryOf(const testsupport::RecordedRequest& request) {
    auto contentType = request.headers.get("Content-Type").value_or("");
    constexpr std::string_view kPrefix = "multipart/form-data; boundary=";
    return contentType.starts_with(kPrefix) ? contentType.substr(kPrefix.size()) : "";
}

} // namespace

TEST_F(CustomASRClientTest, SendsOneMultipartPostWithSubstitutedHeadersAndFields) {
    server.route("POST", "/v1/audio/transcriptions", answer(R"({"text": "Привет, мир"})"));
    // The profile lists the fields as model, b, a. The expected body below puts them in name order
    // (a, b, model), with the file part last.
    auto outcome = transcribe(profile(R"(, "headers": {"Authorization": "Bearer {{api_key}}", "X-Prompt": "{{prompt}}",
        "X-Trace": "{{request_id}}/{{language}}"}, "multipart": {"file_field": "audio", "content_type": "audio/ogg",
        "fields": {"model": "whisper-1", "b": "{{prompt}}", "a": "{{language}}"}})"));
    ASSERT_TRUE(outcome.response) << outcome.clientError()->what();
    EXPECT_EQ(outcome.response->text, "Привет, мир");
    EXPECT_EQ(outcome.response->provider, "custom");
    EXPECT_EQ(outcome.response->requestID.upperString(), kClientRequestID);
    EXPECT_FALSE(outcome.response->warning);
    EXPECT_EQ(outcome.response->audioM4A, (AudioBytes{'m', '4', 'a'}));

    ASSERT_EQ(server.requests().size(), 1u);
    auto seen = server.requests().front();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.headers.get("Authorization"), "Bearer sk-test");
    EXPECT_EQ(seen.headers.get("X-Prompt"), "Orvane");
    EXPECT_EQ(seen.headers.get("X-Trace"), std::string(kClientRequestID) + "/ru");
    // The boundary is generated for each request, so the test reads it back from Content-Type
    // instead of fixing it.
    auto boundary = boundaryOf(seen);
    ASSERT_TRUE(boundary.starts_with("Boundary-")) << boundary;
    auto part = [&](std::string_view name, std::string_view value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
               std::string(value) + "\r\n";
    };
    std::string expected = part("a", "ru") + part("b", "Orvane") + part("model", "whisper-1") + "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"audio.ogg\"\r\n"
                           "Content-Type: audio/ogg\r\n\r\nOggS" +
                           std::string("\0\xff", 2) + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(seen.body, expected);
}

TEST_F(CustomASRClientTest, LeavesOutHeadersThatBecomeEmptyButKeepsEmptyFields) {
    server.route("POST", "/v1/audio/transcriptions", answer(R"({"text": "ok"})"));
    // With no prompt, the header's value becomes empty and the header is left out, while the field
    // is still sent with an empty value.
    auto outcome = transcribe(profile(R"(, "headers": {"X-Prompt": "{{prompt}}"},
        "multipart": {"filename": "clip.wav", "fields": {"prompt": "{{prompt}}"}})"),
                              dictation(std::nullopt));
    ASSERT_TRUE(outcome.response);
    auto seen = server.requests().front();
    EXPECT_FALSE(seen.headers.contains("X-Prompt"));
    EXPECT_NE(seen.body.find("name=\"prompt\"\r\n\r\n\r\n"), std::string::npos);
    // The profile's filename replaces the request's "audio.ogg".
    EXPECT_NE(seen.body.find("filename=\"clip.wav\""), std::string::npos) << "the profile's file name wins";
}

TEST_F(CustomASRClientTest, ALineBreakOrNulInASubstitutedHeaderStopsTheRequestBeforeItLeaves) {
    server.route("POST", "/v1/audio/transcriptions", answer(R"({"text": "ok"})"));
    struct Case {
        const char* label;
        std::string members;
        std::string apiKey;
        std::optional<std::string> prompt;
        bool sent;
    };
    // A line break or NUL in a substituted header value stops the request before it is sent. The
    // same text in a multipart field is sent unchanged. The NUL case reports the same line-break
    // message.
    const Case cases[] = {
        {"a prompt with CR LF in a header", R"(, "headers": {"X-Prompt": "{{prompt}}"})", "sk", "a\r\nX-Evil: 1",
         false},
        {"the same prompt in a field", R"(, "multipart": {"fields": {"prompt": "{{prompt}}"}})", "sk", "a\r\nX-Evil: 1",
         true},
        {"a key with a line feed in the bearer header", R"(, "headers": {"Authorization": "Bearer {{api_key}}"})",
         "sk-1\nX-Evil: 1", "p", false},
        {"a prompt with a NUL in a header", R"(, "headers": {"X-Prompt": "{{prompt}}"})", "sk", std::string("a\0b", 3),
         false},
    };
    // Counts only the requests that were sent, because the server keeps every recorded request
    // across rows.
    std::size_t sentBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto outcome = transcribe(profile(c.members, "/v1/audio/transcriptions", c.apiKey), dictation(c.prompt));
        std::size_t connectionsBefore = server.connectionCount();
        if (c.sent) {
            ASSERT_TRUE(outcome.response);
            ASSERT_EQ(server.requests().size(), sentBefore + 1);
            EXPECT_NE(server.requests().back().body.find("a\r\nX-Evil: 1"), std::string::npos);
            ++sentBefore;
            continue;
        }
        auto error = outcome.clientError();
        ASSERT_TRUE(error);
        // The refusal is a transport error with a fixed message, not an HTTP error, because no
        // response exists.
        EXPECT_EQ(*error, TranscriptionClientError::transportError("Custom ASR header value contains a line break."));
        EXPECT_EQ(server.requests().size(), sentBefore);
        EXPECT_EQ(server.connectionCount(), connectionsBefore);
    }
}

TEST_F(CustomASRClientTest, EmptyAudioIsRefusedWithoutAConnection) {
    auto request = dictation();
    request.audioData.clear();
    auto outcome = transcribe(profile(""), request);
    ASSERT_TRUE(outcome.clientError());
    EXPECT_EQ(*outcome.clientError(), TranscriptionClientError::emptyAudio());
    // No route is registered for this test, so the zero count shows the request was refused before
    // any connection was opened.
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(CustomASRClientTest, AnErrorStatusCarriesTheTrimmedStartOfItsBodyOrTheStatusText) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // Two leading spaces and then 3,000 bytes, so the first 2,048 bytes are two spaces and 2,046
    // 'e's, and trimming leaves 2,046 'e's.
    std::string longBody = "  " + std::string(3000, 'e');
    // An empty or whitespace-only body falls back to the status code's localized text. In the last
    // row, 2,047 'x's and a two-byte character reach 2,049 bytes, so the 2,048-byte cut keeps only
    // the character's lead byte, which becomes U+FFFD (EF BF BD).
    const Case cases[] = {
        {401, "   denied\n", "denied"},
        {500, "", localizedTextForStatusCode(500)},
        {503, " \n\t ", localizedTextForStatusCode(503)},
        {429, longBody, std::string(2046, 'e')}, // the first 2,048 bytes, then trimmed
        {400, std::string(2047, 'x') + "\xd0\xb6", std::string(2047, 'x') + "\xef\xbf\xbd"}, // a cut character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.route("POST", "/v1/audio/transcriptions", answer(c.body, c.status));
        auto error = transcribe(profile("")).clientError();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TranscriptionClientError::httpError(c.status, c.message));
    }
}

TEST_F(CustomASRClientTest, ReadsTheTranscriptFromEachAnswerFormat) {
    struct Case {
        const char* label;
        std::string response;
        std::string body;
        std::string transcript;
    };
    // Plain text keeps its trailing newline. The JSON lines row mixes a CRLF end with a blank
    // line, and the partial and final texts are joined by a space.
    const Case cases[] = {
        {"a JSON path into an array", R"({"text_path": "results.0.text"})", R"({"results": [{"text": "hi"}]})", "hi"},
        {"a number as the transcript", R"({"text_path": "count"})", R"({"count": 3})", "3"},
        {"plain text", R"({"format": "text"})", "просто текст\n", "просто текст\n"},
        {"JSON lines with a done event", R"({"format": "ndjson", "join": "space", "done": {"type": "final"}})",
         "{\"type\":\"partial\",\"text\":\"a\"}\r\n\n{\"type\":\"final\",\"text\":\"b\"}\n", "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.route("POST", "/v1/audio/transcriptions", answer(c.body));
        auto outcome = transcribe(profile(", \"response\": " + c.response));
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->text, c.transcript);
    }
}

TEST_F(CustomASRClientTest, AnswerFailuresAreTypedErrors) {
    struct Case {
        const char* label;
        std::string response;
        std::string body;
        std::string failure;
    };
    const Case cases[] = {
        {"a path that reaches an object", R"({"text_path": "result"})", R"({"result": {"text": "x"}})",
         "invalidResponse"},
        {"a body that is not JSON", "{}", "<html>", "invalidResponse"},
        {"text that is not UTF-8", R"({"format": "text"})", "bad \xff", "invalidResponse"},
        {"an error document", R"({"error": {"status": "failed"}, "error_message_paths": ["detail"]})",
         R"({"status": "failed", "detail": "quota exceeded"})", "provider: quota exceeded"},
        {"a done event that never comes", R"({"format": "ndjson", "done": {"status": "done"}})", "{\"text\":\"a\"}\n",
         "invalidResponse"},
        {"an error event", R"({"format": "ndjson", "error": {"status": "error"}})",
         "{\"status\":\"error\",\"reason\":\"rate_limited\",\"message\":\"Too many requests\"}\n",
         "provider: rate_limited: Too many requests"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.route("POST", "/v1/audio/transcriptions", answer(c.body));
        auto outcome = transcribe(profile(", \"response\": " + c.response));
        ASSERT_FALSE(outcome.response);
        // Provider errors are told apart from client errors by type, and must also carry the
        // provider issue kind. Every other failure must be the plain invalid-response error.
        if (auto provider = outcome.failureAs<CustomASRProviderError>()) {
            EXPECT_EQ("provider: " + provider->providerMessage(), c.failure);
            EXPECT_EQ(provider->transcriptionIssue().kind, TranscriptionIssueKind::provider);
        } else {
            ASSERT_TRUE(outcome.clientError());
            EXPECT_EQ(*outcome.clientError(), TranscriptionClientError::invalidResponse());
            EXPECT_EQ(c.failure, "invalidResponse");
        }
    }
}

TEST_F(CustomASRClientTest, ADoneEventEndsTheRequestWithoutWaitingForTheRestOfTheBody) {
    std::string doneLine = "{\"status\":\"done\",\"text\":\"fast\"}\n";
    TestResponse slow = answer(doneLine + "not json at all\n");
    slow.chunked = true;
    // Each chunk is exactly one line, so the done line arrives on its own and the rest follows
    // only after the delay.
    slow.pieceSize = doneLine.size();
    // The delay is longer than the 20-second wait in transcribe, so success here shows the client
    // stopped reading after the done event.
    slow.pieceDelay = 60s; // read on, the client would wait a minute and then fail on the second line
    server.route("POST", "/v1/audio/transcriptions", slow);
    auto outcome = transcribe(profile(R"(, "response": {"format": "ndjson", "done": {"status": "done"}})"));
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->text, "fast");
}

TEST_F(CustomASRClientTest, ABlankTranscriptSucceedsWithAWarning) {
    server.route("POST", "/v1/audio/transcriptions", answer(R"({"text": " \n"})"));
    auto outcome = transcribe(profile(""));
    ASSERT_TRUE(outcome.response);
    // The whitespace transcript is returned as received. Only the warning marks it as blank.
    EXPECT_EQ(outcome.response->text, " \n");
    EXPECT_EQ(outcome.response->warning, "Custom ASR returned an empty transcript.");
}

TEST_F(CustomASRClientTest, ABodyOfExactlyTheLimitIsReadAndOneByteMoreIsNot) {
    // 8,388,608 bytes is exactly the limit, so that body is read. 8,388,609 bytes is one over, so
    // it is refused as an invalid response.
    for (std::size_t size : {std::size_t{8'388'608}, std::size_t{8'388'609}}) {
        SCOPED_TRACE(size);
        TestResponse big = answer(std::string(size, 'a'));
        // At 256 KiB a piece, the accepted body arrives in 32 pieces, so the limit is counted
        // across pieces.
        big.pieceSize = 256 * 1024;
        server.route("POST", "/v1/audio/transcriptions", big);
        auto outcome = transcribe(profile(R"(, "response": {"format": "text"})"));
        if (size == 8'388'608) {
            ASSERT_TRUE(outcome.response);
            EXPECT_EQ(outcome.response->text.size(), size);
        } else {
            ASSERT_TRUE(outcome.clientError());
            EXPECT_EQ(*outcome.clientError(), TranscriptionClientError::invalidResponse());
        }
    }
}

// The key may sit in any header of the profile's choosing; the transport keeps every header that carries it, or is
// named like a credential, from reaching another origin.
TEST_F(CustomASRClientTest, NamesEveryHeaderThatCarriesTheKeyAsACredential) {
    server.route("POST", "/v1/audio/transcriptions", answer(R"({"text": "ok"})"));
    auto noting = std::make_shared<CustomASRCredentialNotingSession>(session);
    auto client = std::make_shared<CustomASRClient>(
        profile(R"(, "headers": {"xi-api-key": "{{api_key}}", "X-Signed": "key={{api_key}}", "X-Auth-Token": "",
            "X-Prompt": "{{prompt}}", "X-Trace": "{{request_id}}"})"),
        noting, queue, crypto);
    auto spawned = testsupport::spawnObserved(*queue, client->transcribe(dictation()));
    auto result = spawned.waitFor(20s);
    ASSERT_TRUE(result && *result);
    ASSERT_EQ(noting->named().size(), 1u);
    auto named = noting->named().front();
    std::ranges::sort(named);
    // The two headers whose values carry the key are named, and so is X-Auth-Token, whose name
    // looks like a credential though its value is empty. The prompt and trace headers are not
    // named. The names are sorted first because their order is not part of the contract.
    EXPECT_EQ(named, (std::vector<std::string>{"X-Auth-Token", "X-Signed", "xi-api-key"}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().headers.get("xi-api-key"), "sk-test");
}

TEST_F(CustomASRClientTest, FollowsRedirectsOnlyToTheEndpointsOwnHttpsOrigin) {
    auto redirectTo = [](std::string location) {
        TestResponse moved;
        moved.status = 307;
        moved.headers = {{"Location", std::move(location)}};
        return moved;
    };
    server.route("POST", "/v2/transcribe", answer(R"({"text": "moved"})"));
    server.route("POST", "/same-origin", redirectTo(server.url("/v2/transcribe")));
    auto plain = server.url("/v2/transcribe");
    // Replacing the first five characters turns "https" into "http", keeping host, port and path.
    plain.replace(0, 5, "http");
    server.route("POST", "/to-http", redirectTo(plain));
    auto otherHost = server.url("/v2/transcribe");
    otherHost.replace(otherHost.find("127.0.0.1"), 9, "localhost");
    server.route("POST", "/to-other-host", redirectTo(otherHost));
    // Same scheme and host, but a different port.
    server.route("POST", "/to-other-port", redirectTo("https://127.0.0.1:1/v2/transcribe"));

    auto followed = transcribe(profile("", "/same-origin"));
    ASSERT_TRUE(followed.response);
    EXPECT_EQ(followed.response->text, "moved");
    // A refused redirect is not followed. The client returns it as an HTTP error carrying the 307
    // status.
    for (const char* path : {"/to-http", "/to-other-host", "/to-other-port"}) {
        SCOPED_TRACE(path);
        auto refused = transcribe(profile("", path));
        ASSERT_TRUE(refused.clientError());
        EXPECT_EQ(refused.clientError()->errorCase(), TranscriptionClientError::Case::httpError);
        EXPECT_EQ(refused.clientError()->statusCode(), 307);
    }
    // Five requests in all: the same-origin start and its followed target, plus one request for
    // each of the three refused redirects.
    EXPECT_EQ(server.requests().size(), 5u) << "only the followed redirect reached a second path";
}

TEST_F(CustomASRClientTest, ATransportFailureIsATransportErrorAndCancellationStaysCancellation) {
    TestResponse dropped;
    // Closing before the response head gives a transport error whose text is not empty.
    dropped.fault = TestResponse::Fault::closeBeforeHead;
    server.route("POST", "/v1/audio/transcriptions", dropped);
    auto error = transcribe(profile("")).clientError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TranscriptionClientError::Case::transportError);
    EXPECT_FALSE(error->text().empty());

    TestResponse silent;
    silent.fault = TestResponse::Fault::neverAnswer;
    server.route("POST", "/silent", silent);
    auto client = std::make_shared<CustomASRClient>(profile("", "/silent"), session, queue, crypto);
    auto spawned = testsupport::spawnObserved(*queue, client->transcribe(dictation()));
    // Two requests, because the dropped request above was the first, so the second means the
    // silent request has arrived and cancellation reaches it mid-transfer.
    ASSERT_TRUE(server.waitForRequests(2, 10s));
    spawned.handle.cancel();
    auto result = spawned.waitFor(10s);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    // Cancellation is rethrown as the runtime's CancellationError, not turned into a transport
    // error.
    EXPECT_THROW(std::rethrow_exception(result->error()), concurrency::CancellationError);
}
