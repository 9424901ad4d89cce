// The feedback client against the backend's feedback resources on a loopback HTTPS server the test starts, over
// the Beast HTTP client. The audio files lie on a real temporary folder.
#include "orvane/feedback/FeedbackClient.h"

#include "concurrency/RealClocks.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/feedback/UserDataClient.h"
#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/FakeDiagnosticsBackend.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/UnusedLoopbackPort.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeFeedbackDelivery;
using Route = FakeFeedbackDelivery::Route;

// The text and transcript are non-ASCII, so byte-exact comparisons of the body also check that
// UTF-8 passes through unchanged.
FeedbackSubmission clientSubmission() {
    return FeedbackSubmission({.feedbackID = "f5e0c9a4-1111-4222-8333-444455556666",
                               .requestID = "99999999-8888-4777-8666-555544443333",
                               .friendCode = "ABC-234",
                               .text = "Не тот текст/вставка",
                               .transcriptSnapshot = "Привет",
                               .clientBuild = "412"});
}

testsupport::TestResponse clientAnswer(int status, std::string body = "") {
    testsupport::TestResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

class FeedbackClientTest : public ::testing::Test {
protected:
    // The home folder sits inside the temporary folder, so a test can place a file there that lies
    // outside the account data.
    FeedbackClientTest() { process.setHomeDirectory(temporary.path() / "home"); }

    // The session trusts only the test authority's certificate, which the loopback backend
    // presents.
    std::shared_ptr<platform::HttpSession> makeSession() {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        configuration.redirectHandler = AcceptanceRedirectDelegate(process).handler();
        return factory.makeSession(std::move(configuration));
    }

    FeedbackClient makeClient(bool acceptance = false) {
        // File work goes to a serial queue on virtual time, while the HTTP session runs on real
        // clocks; recordings are only read below audioRoot.
        return FeedbackClient({.sharedSession = session,
                               .fileQueue = time.makeSerialQueue("feedback-files"),
                               .files = files,
                               .audioRoot = files.accountDataDirectory(),
                               .crypto = crypto,
                               .isAcceptanceBuild = acceptance,
                               .logger = platform::Logger(log, "com.varnel.dictation.dev", "feedback")});
    }

    // A recording below the account data folder, as the history keeps them.
    std::filesystem::path recording(std::size_t bytes, std::string name = "take.m4a") {
        // Recordings go in an "audio" folder below the account data, and their bytes are all 'a'.
        const auto folder = files.accountDataDirectory() / "audio";
        files.ensureDirectory(folder, std::nullopt, true);
        const auto path = folder / name;
        files.writeFileAtomically(std::string(bytes, 'a'), path, files.accountDataDirectory());
        return path;
    }

    // Runs the task to its end; its error, if any.
    std::exception_ptr run(concurrency::Task<void> task) {
        // The task runs on virtual time, but its network I/O moves on real threads, so the loop
        // drains the virtual queues and then sleeps 1 ms so real replies can arrive. It gives up
        // after 60 real seconds.
        auto handle = concurrency::spawn(time.main(), std::move(task));
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!handle.isDone() && std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            if (!handle.isDone()) {
                std::this_thread::sleep_for(1ms);
            }
        }
        EXPECT_TRUE(handle.isDone());
        // A task that never finished is reported by the expectation above and returns no error, so
        // callers don't see a hang as a success that threw.
        return handle.isDone() ? handle.error() : nullptr;
    }

    template <class E>
    std::optional<E> failure(concurrency::Task<void> task) {
        const auto error = run(std::move(task));
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& expected) {
            return expected;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "another error: " << other.what();
        }
        return std::nullopt;
    }

    std::vector<std::string> omissions() const {
        std::vector<std::string> reasons;
        // Each omission log record gives one reason, with "?" when its reason field is missing, in
        // the order they were logged.
        for (const auto& record : log.withMessage("feedback audio omitted")) {
            reasons.push_back(record.field("reason").value_or("?"));
        }
        return reasons;
    }

    std::vector<Route> routes() const {
        std::vector<Route> seen;
        for (const auto& delivery : backend.feedbackDeliveries()) {
            seen.push_back(delivery.route);
        }
        return seen;
    }

    // Field order matters: session and client are built by default initialisers that call
    // makeSession and makeClient, so authority, process, factory, files, crypto and log must be
    // declared above them.
    concurrency::VirtualTime time;
    concurrency::RealClocks networkClocks;
    testsupport::TestCertificateAuthority authority;
    testsupport::FakeDiagnosticsBackend backend{authority};
    testsupport::TemporaryDirectory temporary;
    platform::sim::SimFileSystem fileSystem{temporary.path()};
    platform::sim::SimProcess process;
    platform::sim::SimCrypto crypto;
    platform::sim::SimLog log;
    PrivateFileBoundary files{fileSystem, process, crypto};
    platform::linux_host::BeastHttpSessionFactory factory{networkClocks};
    std::shared_ptr<platform::HttpSession> session = makeSession();
    FeedbackClient client = makeClient();
    const std::string feedbackURL = backend.feedbackURL();
};

TEST_F(FeedbackClientTest, AJsonDeliveryPostsTheSubmissionWithTheBearer) {
    // run returns a null exception_ptr when the send completes, so EXPECT_FALSE means it was
    // delivered.
    EXPECT_FALSE(run(client.send(clientSubmission(), std::nullopt, feedbackURL, "token-1")));
    const auto deliveries = backend.feedbackDeliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].request.method, "POST");
    EXPECT_EQ(deliveries[0].request.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(deliveries[0].bearer, "token-1");
    EXPECT_EQ(deliveries[0].request.body, clientSubmission().encoded().value());

    // Scripting the path replaces the backend's answer for later requests there: first 204 with no
    // body, then 401.
    backend.scriptFeedback(testsupport::FakeDiagnosticsBackend::kFeedbackPath, clientAnswer(204));
    EXPECT_FALSE(run(client.send(clientSubmission(), std::nullopt, feedbackURL, "token-1")))
        << "204 with no body delivers";
    backend.scriptFeedback(testsupport::FakeDiagnosticsBackend::kFeedbackPath, clientAnswer(401));
    // A 401 surfaces as a FeedbackSendError of the server kind that carries the status.
    const auto refused = failure<FeedbackSendError>(client.send(clientSubmission(), std::nullopt, feedbackURL, "t"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isServer(401));
}

TEST_F(FeedbackClientTest, TheMultipartBodyIsExactAndItsBoundaryNewEveryTime) {
    // The audio holds a NUL, 0xff, CR LF and "--", so the body must carry raw bytes and must not
    // let data look like a boundary.
    const std::vector<std::uint8_t> audio{0x00, 0xff, '\r', '\n', '-', '-'};
    const std::string url = FeedbackClient::withAudioURL(feedbackURL);
    for (int round = 0; round < 2; ++round) {
        // The last argument turns on the acknowledgement rule tested below; with it off, any 2xx
        // answer delivers.
        EXPECT_FALSE(run(client.sendWithAudio(clientSubmission(), audio, url, "token-1", session, true)));
    }
    const auto deliveries = backend.feedbackDeliveries();
    ASSERT_EQ(deliveries.size(), 2u);
    for (const auto& delivery : deliveries) {
        EXPECT_EQ(delivery.route, Route::withAudio);
        ASSERT_TRUE(delivery.boundary);
        EXPECT_TRUE(delivery.boundary->starts_with("DictationFeedback-"));
        // The boundary is the 18-character prefix "DictationFeedback-" followed by a 36-character
        // UUID, and the parse round trip requires that UUID in canonical upper case.
        ASSERT_EQ(delivery.boundary->size(), 18u + 36u);
        const std::string uuid = delivery.boundary->substr(18);
        EXPECT_EQ(platform::Uuid::parse(uuid)->upperString(), uuid);
        const std::string json = clientSubmission().encoded().value();
        // The expected layout is the JSON payload part, then the audio part as feedback.m4a with
        // type audio/mp4, then the closing delimiter with a trailing "--". Each delimiter after
        // the first follows a CR LF.
        const std::string expected = "--" + *delivery.boundary +
                                     "\r\n"
                                     "Content-Disposition: form-data; name=\"payload\"\r\n"
                                     "Content-Type: application/json\r\n\r\n" +
                                     json + "\r\n--" + *delivery.boundary +
                                     "\r\n"
                                     "Content-Disposition: form-data; name=\"audio\"; filename=\"feedback.m4a\"\r\n"
                                     "Content-Type: audio/mp4\r\n\r\n" +
                                     std::string(audio.begin(), audio.end()) + "\r\n--" + *delivery.boundary + "--\r\n";
        EXPECT_EQ(delivery.request.body, expected);
        EXPECT_TRUE(delivery.wellFormed);
        EXPECT_EQ(delivery.audio, std::string(audio.begin(), audio.end()));
    }
    // Two sends of the same submission must use different boundaries.
    EXPECT_NE(deliveries[0].boundary, deliveries[1].boundary);
}

TEST_F(FeedbackClientTest, AudioThatCannotGoLeavesAJsonDeliveryAndSaysWhy) {
    struct Case {
        const char* name;
        std::optional<std::size_t> bytes; // none: no such file
        std::vector<Route> routes;
        std::vector<std::string> omitted;
    };
    const Case cases[] = {
        {"empty", 0, {Route::json}, {"empty"}},
        {"exactly 24 MiB", FeedbackClient::kMaximumAudioBytes, {Route::withAudio}, {}},
        {"one byte more", FeedbackClient::kMaximumAudioBytes + 1, {Route::json}, {"oversize"}},
        {"missing", std::nullopt, {Route::json}, {"unreadable"}},
    };
    // `seen` counts deliveries from earlier cases, so each case compares only the routes it added,
    // and the log is cleared per case so omissions are per case.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // For the missing case the path names a file below the audio folder that is never created.
        const auto audio = c.bytes ? recording(*c.bytes) : files.accountDataDirectory() / "audio" / "gone.m4a";
        EXPECT_FALSE(run(client.send(clientSubmission(), audio, feedbackURL, "token-1")));
        const auto all = routes();
        EXPECT_EQ(std::vector<Route>(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.routes);
        seen = all.size();
        EXPECT_EQ(omissions(), c.omitted);
    }
    // Index 1 is the exact-maximum case, since the empty case produced the JSON delivery at index
    // 0, so a file of exactly the limit goes out whole.
    EXPECT_EQ(backend.feedbackDeliveries()[1].audio->size(), FeedbackClient::kMaximumAudioBytes);
}

// A readable file outside the account data is refused as "unreadable"; the send still delivers
// JSON and the file's mode stays unchanged.
TEST_F(FeedbackClientTest, AudioOutsideTheAccountDataIsNeitherReadNorTouched) {
    const auto home = temporary.path() / "home";
    std::filesystem::create_directories(home);
    const auto outside = home / "x.bin";
    testsupport::writeFile(outside, "secret bytes");
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);

    EXPECT_FALSE(run(client.send(clientSubmission(), outside, feedbackURL, "token-1")));
    EXPECT_EQ(routes(), std::vector<Route>{Route::json});
    EXPECT_EQ(omissions(), std::vector<std::string>{"unreadable"});
    struct ::stat status {};
    ASSERT_EQ(::stat(outside.c_str(), &status), 0);
    // Masking with 0777 compares only the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0644u) << "the file keeps its mode";
}

// A 404 from the with-audio route falls back to JSON with reason with_audio_404, and the fallback
// body equals the payload part of the failed multipart request.
TEST_F(FeedbackClientTest, AWithAudio404FallsBackToJsonButA500DoesNot) {
    const auto audio = recording(1000);
    backend.scriptFeedback(testsupport::FakeDiagnosticsBackend::kWithAudioPath, clientAnswer(404));
    EXPECT_FALSE(run(client.send(clientSubmission(), audio, feedbackURL, "token-1")));
    EXPECT_EQ(routes(), (std::vector<Route>{Route::withAudio, Route::json}));
    EXPECT_EQ(omissions(), std::vector<std::string>{"with_audio_404"});
    EXPECT_EQ(backend.feedbackDeliveries()[1].request.body, backend.feedbackDeliveries()[0].payload);

    backend.scriptFeedback(testsupport::FakeDiagnosticsBackend::kWithAudioPath, clientAnswer(500));
    const auto error = failure<FeedbackSendError>(client.send(clientSubmission(), audio, feedbackURL, "token-1"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isServer(500));
    // Three deliveries: the with-audio and JSON pair from the first send, then the with-audio
    // request answered 500, with no JSON after it.
    EXPECT_EQ(routes().size(), 3u) << "no JSON request after a 500";
}

TEST_F(FeedbackClientTest, StrictCallsDeliverOnlyOn201WithOkTrue) {
    struct Case {
        int status;
        const char* body;
        std::optional<int> error;
    };
    // Only 201 with a JSON boolean "ok" of true delivers. A 200, ok false, an empty body, the
    // string "true" or a non-JSON body become 502, while a non-2xx status is kept as it is.
    const Case cases[] = {
        {201, R"({"ok":true,"id":"x"})", std::nullopt},
        {200, R"({"ok":true})", 502},
        {201, R"({"ok":false})", 502},
        {201, "", 502},
        {201, R"({"ok":"true"})", 502},
        {201, "ok", 502},
        {401, R"({"ok":true})", 401},
        {422, "", 422},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        backend.scriptFeedback(testsupport::FakeDiagnosticsBackend::kFeedbackPath, clientAnswer(c.status, c.body));
        const auto error = failure<FeedbackSendError>(client.sendJSON(clientSubmission(), feedbackURL, "t", session));
        // Both sides are empty when the call delivered, and otherwise the reported status is
        // compared.
        EXPECT_EQ(error ? error->status() : std::nullopt, c.error);
    }
    backend.scriptFeedback(testsupport::FakeDiagnosticsBackend::kWithAudioPath, clientAnswer(200, R"({"ok":true})"));
    const auto lenient = failure<FeedbackSendError>(client.sendWithAudio(
        clientSubmission(), {1, 2}, FeedbackClient::withAudioURL(feedbackURL), "t", session, false));
    EXPECT_FALSE(lenient) << "without the acknowledgement rule any 2xx delivers";
}

TEST_F(FeedbackClientTest, ARequestWithoutAnAnswerIsATransportError) {
    // Nothing listens on an unused loopback port, so the connection fails before any answer and
    // the error is of the transport kind.
    const std::string nowhere =
        "https://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort()) + "/v1/feedback";
    const auto error = failure<FeedbackSendError>(client.send(clientSubmission(), std::nullopt, nowhere, "t"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), FeedbackSendError::Kind::transport);
    EXPECT_TRUE(error->transportError());
    // The second argument is false here and true in the acceptance test, where deletion is
    // refused.
    const UserDataClient users(session, false);
    const auto deletion = failure<UserDataDeleteError>(users.deleteUserData(nowhere, "t"));
    ASSERT_TRUE(deletion);
    EXPECT_EQ(*deletion, UserDataDeleteError::transport());
}

TEST_F(FeedbackClientTest, TheAcceptanceBuildSendsNothing) {
    // In an acceptance build, send, sendJSON and sendWithAudio each fail as a server 403, deletion
    // fails as transport, and the backend records nothing.
    const auto acceptance = makeClient(true);
    const auto audio = recording(10);
    std::vector<std::function<concurrency::Task<void>()>> calls{
        [&] { return acceptance.send(clientSubmission(), audio, feedbackURL, "t"); },
        [&] { return acceptance.sendJSON(clientSubmission(), feedbackURL, "t", session); },
        [&] { return acceptance.sendWithAudio(clientSubmission(), {1}, feedbackURL, "t", session, true); }};
    for (const auto& call : calls) {
        const auto error = failure<FeedbackSendError>(call());
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isServer(403));
    }
    const UserDataClient users(session, true);
    EXPECT_EQ(failure<UserDataDeleteError>(users.deleteUserData(feedbackURL, "t")), UserDataDeleteError::transport());
    EXPECT_TRUE(backend.feedbackDeliveries().empty());
}

TEST_F(FeedbackClientTest, TheDerivedAddressesKeepOrDropTheQuery) {
    // withAudioURL inserts "/with-audio" after the path and keeps the query and fragment, while
    // deletionURL replaces the path with /v1/me/data and drops both. For text that doesn't parse,
    // withAudioURL appends blindly and deletionURL gives nothing.
    EXPECT_EQ(FeedbackClient::withAudioURL("https://api.example.com:8443/v1/feedback?src=menu#top"),
              "https://api.example.com:8443/v1/feedback/with-audio?src=menu#top");
    EXPECT_EQ(UserDataClient::deletionURL("https://api.example.com:8443/v1/feedback?src=menu#top"),
              "https://api.example.com:8443/v1/me/data");
    EXPECT_EQ(FeedbackClient::withAudioURL("not a url"), "not a url/with-audio");
    EXPECT_FALSE(UserDataClient::deletionURL("not a url"));
}

TEST_F(FeedbackClientTest, DeletingTheUsersDataSendsADeleteWithTheBearer) {
    const UserDataClient users(session, false);
    // The query on the feedback address does not reach the deletion target.
    EXPECT_FALSE(run(users.deleteUserData(feedbackURL + "?src=menu", "token-9")));
    auto deliveries = backend.feedbackDeliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].route, Route::deletion);
    EXPECT_EQ(deliveries[0].request.method, "DELETE");
    EXPECT_EQ(deliveries[0].request.target, "/v1/me/data");
    EXPECT_EQ(deliveries[0].bearer, "token-9");

    backend.scriptFeedback(testsupport::FakeDiagnosticsBackend::kUserDataPath, clientAnswer(500));
    EXPECT_EQ(failure<UserDataDeleteError>(users.deleteUserData(feedbackURL, "t")), UserDataDeleteError::server(500));
    // An address that yields no deletion URL fails as noEndpoint.
    EXPECT_EQ(failure<UserDataDeleteError>(users.deleteUserData("bad url", "t")), UserDataDeleteError::noEndpoint());
}

} // namespace
} // namespace orvane
