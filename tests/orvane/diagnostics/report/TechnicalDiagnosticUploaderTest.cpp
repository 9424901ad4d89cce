// The report upload against a loopback HTTPS backend the test starts, over the Beast HTTP client, with the redirect
// rule of the backend's requests. The uploader runs on virtual time: its retry wait and its 25 s limit are exact, and
// the test moves virtual time only while no exchange is open on the real network. A request's own time limit is checked
// on the simulated network, where it runs on virtual time as well.
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"

#include "concurrency/RealClocks.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/report/TechnicalReportDelivery.h"
#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/network/HttpRequest.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimHttpNetwork.h"
#include "platform/sim/SimHttpSession.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/AccessTokenWithSubject.h"
#include "tests/support/FakeDiagnosticsBackend.h"
#include "tests/support/HeldAnswer.h"
#include "tests/support/InFlightHttpSession.h"
#include "tests/support/UnusedLoopbackPort.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeDiagnosticsAnswer;
using Uploader = TechnicalDiagnosticUploader;

// The subject inside the endpoint's token and the uploader's sending subject. The refusal test
// changes only the token.
constexpr const char* kUploaderSubject = "0b2a0c6e-3b1f-4d5e-9a7c-333333333333";
// A small report that goes uncompressed. Its slash shows the body keeps the report's text
// unescaped.
const std::string kUploaderReport = R"({"events":[],"note":"a/b"})";

// A scripted backend answer: the status plus how the acknowledgement body refers to the report. By
// default it acknowledges this very report.
FakeDiagnosticsAnswer uploaderAnswer(int status, FakeDiagnosticsAnswer::Acknowledgement acknowledgement =
                                                     FakeDiagnosticsAnswer::Acknowledgement::sameReport) {
    FakeDiagnosticsAnswer answer;
    answer.status = status;
    answer.acknowledgement = acknowledgement;
    return answer;
}

class TechnicalDiagnosticUploaderTest : public ::testing::Test {
protected:
    // Draining virtual time lets the resumed lookup's work finish before the members it uses are
    // destroyed.
    ~TechnicalDiagnosticUploaderTest() override {
        // A lookup the test held back is answered, so nothing waits for ever.
        answerHeldLookup();
        time.runUntilIdle();
    }

    // A session that trusts only the test authority and uses AcceptanceRedirectDelegate's handler
    // over the simulated process. It is wrapped so the test can see how many requests are still in
    // flight.
    std::shared_ptr<testsupport::InFlightHttpSession> trackedSession() {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        configuration.redirectHandler = AcceptanceRedirectDelegate(process).handler();
        return std::make_shared<testsupport::InFlightHttpSession>(factory.makeSession(std::move(configuration)));
    }

    // Passing std::nullopt makes an uploader with no signed-in account. Each acceptance question
    // is counted and answered from acceptanceAllows, and each endpoint lookup goes through lookUp.
    // The total timeout is the uploader's default kTotalTimeout, which the 25-second case relies
    // on.
    std::shared_ptr<Uploader> makeUploader(std::optional<std::string> subject = std::string(kUploaderSubject)) {
        return Uploader::make({.runtime = {.main = time.main(),
                                           .scope = time.scope(),
                                           .background = background,
                                           .crypto = crypto,
                                           .acceptancePolicyAllows =
                                               [this](const platform::HttpRequest&) {
                                                   ++acceptanceQuestions;
                                                   return acceptanceAllows;
                                               }},
                               .endpointProvider = [this] { return lookUp(); },
                               .session = session,
                               .sendingSubject = std::move(subject),
                               .totalTimeout = Uploader::kTotalTimeout});
    }

    // Counts every lookup. With holdLookups set, the coroutine suspends and parks its continuation
    // in heldLookup until answerHeldLookup resumes it. Otherwise it returns the current endpoint,
    // which may be empty, at once.
    concurrency::Task<std::optional<DiagnosticsEndpoint>> lookUp() {
        ++lookups;
        if (holdLookups) {
            auto hold = [this](concurrency::Continuation<std::optional<DiagnosticsEndpoint>> resume) {
                heldLookup = resume;
            };
            co_return co_await concurrency::withContinuation<std::optional<DiagnosticsEndpoint>>(hold);
        }
        co_return endpoint;
    }

    // The continuation is moved out and the slot cleared before resuming. A second call then does
    // nothing, and the slot is already empty when the resumed code runs.
    void answerHeldLookup() {
        if (heldLookup) {
            const auto resume = std::move(*heldLookup);
            heldLookup.reset();
            resume.resume(endpoint);
        }
    }

    // Follows every message the uploader publishes from now on.
    void followMessages(Uploader& uploader) {
        // Stored in a member so it lives as long as the fixture. messages is never cleared, so
        // each test follows a single uploader.
        messageSubscription =
            uploader.message().onDidChange([this](const std::string& text) { messages.push_back(text); });
    }

    // Runs one send to its end, noting the virtual instant at which the backend saw each upload.
    void runSend(Uploader& uploader, std::string report = kUploaderReport) {
        auto handle = concurrency::spawn(time.main(), uploader.send(std::move(report)));
        driveUntil([&handle] { return handle.isDone(); });
        EXPECT_TRUE(handle.isDone()) << "the send did not end:\n" << time.describePendingWork();
    }

    // Each round drains ready work, notes any new uploads, then checks done. Virtual time jumps to
    // the next deadline only while no request is open on the real network. Otherwise it sleeps 1
    // ms of real time. After 60 real seconds it returns without failing; callers check the outcome
    // themselves.
    void driveUntil(const std::function<bool()>& done) {
        const auto start = time.now();
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            noteUploads(start);
            if (done()) {
                return;
            }
            const auto next = time.nextDeadline();
            // With no deadline pending and a request open, only real time can move things along,
            // hence the sleep.
            if (next && session->inFlight() == 0) {
                time.advanceTo(*next);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
    }

    // The backend's next acknowledgement, held until the test releases it.
    std::shared_ptr<testsupport::HeldAnswer> heldAcknowledgement() {
        // The held handle makes the backend keep this one reply back until release is called on
        // it.
        FakeDiagnosticsAnswer held;
        held.held = std::make_shared<testsupport::HeldAnswer>();
        backend.scriptTechnicalReport(held);
        return held.held;
    }

    // The held acknowledgement goes out after its attempt has ended: the backend has sent it (or found the connection
    // gone), and the exchange's end, its cancellation included, has reached the attempt's work; whatever that brought
    // has run.
    void letTheLateAcknowledgementArrive(testsupport::HeldAnswer& acknowledgement) {
        // Release lets the backend write its answer or find the connection gone. The backend is
        // then given up to 20 s to end one answer. Driving until nothing is in flight, and
        // draining once more, ensures any effect of the late answer has run before the test reads
        // state.
        acknowledgement.release();
        EXPECT_TRUE(acknowledgement.waitUntilEnded(1, 20s)) << "the backend's answer did not end";
        driveUntil([this] { return session->inFlight() == 0; });
        EXPECT_EQ(session->inFlight(), 0u);
        time.runUntilIdle();
    }

    // Backend reports arrive in order. Each one not yet noted gets the virtual time elapsed since
    // the drive began, so uploads seen in the same round share a time.
    void noteUploads(concurrency::ContinuousInstant start) {
        const std::size_t count = backend.technicalReports().size();
        while (uploadTimes.size() < count) {
            uploadTimes.push_back(time.now() - start);
        }
    }

    concurrency::VirtualTime time;
    concurrency::RealClocks networkClocks;
    testsupport::TestCertificateAuthority authority;
    testsupport::FakeDiagnosticsBackend backend{authority};
    platform::sim::SimProcess process;
    platform::sim::SimCrypto crypto;
    platform::linux_host::BeastHttpSessionFactory factory{networkClocks};
    // For the cases about waits on time: outlives every session made of it.
    platform::sim::SimHttpNetwork simulatedNetwork;
    platform::sim::SimHttpSessionFactory simulatedFactory{simulatedNetwork};
    // Declared after authority, process and factory, which trackedSession reads; members are
    // initialised in declaration order. The simulated-network case replaces it before making its
    // uploader.
    std::shared_ptr<testsupport::InFlightHttpSession> session = trackedSession();
    std::shared_ptr<concurrency::SerialQueue> background = time.makeSerialQueue("diagnostic-upload");
    // The URL carries a query and a fragment the uploader drops: only the origin is kept, with the
    // uploader's own path. Tests edit or reset this value before making an uploader.
    std::optional<DiagnosticsEndpoint> endpoint = DiagnosticsEndpoint{
        backend.url("/v1/feedback?source=menu#top"), testsupport::accessTokenWithSubject(kUploaderSubject)};
    // Counters the assertions read: one per lookUp call and, below, one per acceptance question.
    int lookups = 0;
    bool holdLookups = false;
    std::optional<concurrency::Continuation<std::optional<DiagnosticsEndpoint>>> heldLookup;
    bool acceptanceAllows = true;
    int acceptanceQuestions = 0;
    std::vector<std::string> messages;
    concurrency::Subscription messageSubscription;
    std::vector<concurrency::Duration> uploadTimes;
};

// A new uploader is ready, retryable and has a 36-character report ID. One send makes one lookup
// and asks one acceptance question. It posts the envelope with the ID as request ID, publishes
// sending then sent, and leaves neither the sending nor the resolving flag set.
TEST_F(TechnicalDiagnosticUploaderTest, AnAcknowledgedReportIsPostedOnceWithItsHeadersAndCountsAsSent) {
    auto uploader = makeUploader();
    EXPECT_EQ(*uploader->message(), Uploader::kReadyMessage);
    EXPECT_TRUE(*uploader->canRetry());
    EXPECT_EQ(uploader->reportID().size(), 36u);
    // Parsing the ID and printing it back in lower case must give the same text, so the ID is
    // already a canonical lower-case UUID.
    EXPECT_EQ(uploader->reportID(), platform::Uuid::parse(uploader->reportID())->lowerString());
    followMessages(*uploader);
    runSend(*uploader);

    const auto uploads = backend.technicalReports();
    ASSERT_EQ(uploads.size(), 1u);
    const auto& upload = uploads[0];
    EXPECT_EQ(upload.request.method, "POST");
    EXPECT_EQ(upload.request.target, "/v1/diagnostics/technical") << "the endpoint's path, query and fragment go";
    EXPECT_EQ(upload.request.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(upload.bearer, endpoint->token);
    EXPECT_EQ(upload.requestID, uploader->reportID());
    EXPECT_EQ(upload.request.body,
              R"({"report":{"events":[],"note":"a/b"},"report_id":")" + uploader->reportID() + R"("})");
    EXPECT_EQ(upload.answeredStatus, 200);
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
    EXPECT_FALSE(*uploader->isSending());
    EXPECT_FALSE(*uploader->isResolvingCredentials());
    EXPECT_EQ(messages,
              (std::vector<std::string>{std::string(Uploader::kSendingMessage), std::string(Uploader::kSentMessage)}));
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(acceptanceQuestions, 1);

    runSend(*uploader); // sent: nothing more happens
    EXPECT_EQ(backend.technicalReports().size(), 1u);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(*uploader->message(), Uploader::kSentMessage);
}

TEST_F(TechnicalDiagnosticUploaderTest, ReportsUpTo256KiBGoPlainAndUpTo16MiBCompressedBeyondThatNothingIsSent) {
    const auto reportOfSize = [](std::size_t bytes) {
        const std::string head = R"({"events":[],"pad":")";
        // Pads with 'p' so the whole JSON text is exactly `bytes` long: the head and the closing
        // quote and brace are subtracted from the padding.
        return head + std::string(bytes - head.size() - 2, 'p') + R"("})";
    };
    struct Case {
        std::size_t bytes;
        std::optional<std::string> encoding;
    };
    std::size_t expectedUploads = 0;
    // 262,144 bytes (256 KiB) still go plain, one byte more goes compressed, and 16,777,216 bytes
    // (16 MiB) is still sent compressed.
    for (const auto& c : {Case{262'144, std::nullopt}, Case{262'145, "zlib+base64"}, Case{16'777'216, "zlib+base64"}}) {
        auto uploader = makeUploader();
        const std::string report = reportOfSize(c.bytes);
        runSend(*uploader, report);
        const auto uploads = backend.technicalReports();
        ASSERT_EQ(uploads.size(), ++expectedUploads) << c.bytes;
        const auto& upload = uploads.back();
        EXPECT_TRUE(upload.wellFormed) << c.bytes;
        EXPECT_EQ(upload.encoding, c.encoding) << c.bytes;
        EXPECT_EQ(upload.reportID, uploader->reportID());
        if (c.encoding) {
            EXPECT_EQ(upload.report, report) << "the compressed form inflates to the exact bytes";
            // The compressed form nests a data string and an encoding marker inside report, ahead
            // of report_id.
            EXPECT_TRUE(upload.request.body.starts_with(R"({"report":{"data":")"));
            EXPECT_NE(upload.request.body.find(R"(","encoding":"zlib+base64"},"report_id":")"), std::string::npos);
        } else {
            EXPECT_EQ(upload.request.body,
                      R"({"report":)" + report + R"(,"report_id":")" + uploader->reportID() + R"("})");
        }
        EXPECT_EQ(*uploader->sentReportID(), uploader->reportID()) << c.bytes;
    }
    // One byte over 16 MiB is refused before any lookup or request. lookups stays at the loop's
    // three, and the refusal is final.
    auto tooLarge = makeUploader();
    followMessages(*tooLarge);
    runSend(*tooLarge, reportOfSize(16'777'217));
    EXPECT_EQ(backend.technicalReports().size(), expectedUploads);
    EXPECT_EQ(messages, (std::vector<std::string>{std::string(Uploader::kSendingMessage),
                                                  std::string(Uploader::kUnavailableMessage)}));
    EXPECT_FALSE(*tooLarge->canRetry());
    EXPECT_EQ(lookups, 3) << "a report without an envelope needs no endpoint";
}

// The backend answers 503 once, then its default. The virtual gap between the two uploads is
// exactly 500 ms, and the retry publishes the retrying message.
TEST_F(TechnicalDiagnosticUploaderTest, AServerErrorIsRetriedOnceHalfASecondLaterWithTheSameBody) {
    backend.scriptTechnicalReport(uploaderAnswer(503));
    auto uploader = makeUploader();
    followMessages(*uploader);
    runSend(*uploader);
    const auto uploads = backend.technicalReports();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].request.body, uploads[0].request.body);
    EXPECT_EQ(uploads[1].requestID, uploads[0].requestID);
    EXPECT_EQ(uploadTimes[1] - uploadTimes[0], 500ms);
    EXPECT_EQ(messages,
              (std::vector<std::string>{std::string(Uploader::kSendingMessage), std::string(Uploader::kRetryingMessage),
                                        std::string(Uploader::kSentMessage)}));
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
    EXPECT_EQ(lookups, 1) << "the retry reuses the endpoint";
}

// A 503 then a 500 use up the single retry. The attempt ends unconfirmed but retryable, and the
// next send reuses the body and report ID fixed at the first send.
TEST_F(TechnicalDiagnosticUploaderTest, TwoServerErrorsEndTheAttemptButASecondSendTriesTheSameBodyAgain) {
    backend.scriptTechnicalReport(uploaderAnswer(503));
    backend.scriptTechnicalReport(uploaderAnswer(500));
    auto uploader = makeUploader();
    runSend(*uploader);
    ASSERT_EQ(backend.technicalReports().size(), 2u);
    EXPECT_TRUE(*uploader->canRetry());
    EXPECT_FALSE(*uploader->sentReportID());
    EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage);

    runSend(*uploader, "{\"events\":[],\"changed\":true}"); // the frozen body goes, not this one
    const auto uploads = backend.technicalReports();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[2].request.body, uploads[0].request.body);
    EXPECT_EQ(uploads[2].requestID, uploads[0].requestID);
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
}

// 400, 403, 404 and 422 refuse the report for good. 401, 408, 429 and 302 leave it unconfirmed and
// retryable. Every case expects exactly one upload, so none is retried automatically.
TEST_F(TechnicalDiagnosticUploaderTest, StatusesThatAreNotServerErrorsAreNeverRetriedAutomatically) {
    struct Case {
        int status;
        bool canRetry;
        std::string_view message;
    };
    const Case cases[] = {
        {422, false, Uploader::kUnsupportedFormatMessage}, {403, false, Uploader::kUnavailableMessage},
        {404, false, Uploader::kUnavailableMessage},       {400, false, Uploader::kUnavailableMessage},
        {401, true, Uploader::kUnconfirmedMessage},        {408, true, Uploader::kUnconfirmedMessage},
        {429, true, Uploader::kUnconfirmedMessage},        {302, true, Uploader::kUnconfirmedMessage},
    };
    std::size_t expectedUploads = 0;
    for (const auto& c : cases) {
        backend.scriptTechnicalReport(uploaderAnswer(c.status));
        auto uploader = makeUploader();
        runSend(*uploader);
        EXPECT_EQ(backend.technicalReports().size(), ++expectedUploads) << c.status;
        EXPECT_EQ(*uploader->canRetry(), c.canRetry) << c.status;
        EXPECT_EQ(*uploader->message(), c.message) << c.status;
        EXPECT_FALSE(*uploader->sentReportID()) << c.status;
        // Only a final refusal is checked for silence on a further send; a retryable one would
        // post again.
        if (!c.canRetry) {
            runSend(*uploader); // refused for good: nothing is sent again
            EXPECT_EQ(backend.technicalReports().size(), expectedUploads) << c.status;
        }
    }
}

// A 200 whose acknowledgement is not ok, names another report, is not JSON or is empty leaves the
// report unsent and retryable, with no automatic retry. A 202 with the proper acknowledgement
// counts as sent.
TEST_F(TechnicalDiagnosticUploaderTest, OnlyAnAcknowledgementOfThisReportCountsAsSent) {
    using Acknowledgement = FakeDiagnosticsAnswer::Acknowledgement;
    std::size_t expectedUploads = 0;
    for (const auto acknowledgement :
         {Acknowledgement::notOk, Acknowledgement::otherReport, Acknowledgement::notJson, Acknowledgement::empty}) {
        backend.scriptTechnicalReport(uploaderAnswer(200, acknowledgement));
        auto uploader = makeUploader();
        runSend(*uploader);
        EXPECT_EQ(backend.technicalReports().size(), ++expectedUploads) << "no automatic retry";
        EXPECT_FALSE(*uploader->sentReportID());
        EXPECT_TRUE(*uploader->canRetry());
        EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage);
    }
    backend.scriptTechnicalReport(uploaderAnswer(202));
    auto accepted = makeUploader();
    runSend(*accepted);
    EXPECT_EQ(*accepted->sentReportID(), accepted->reportID()) << "any 2xx with the acknowledgement";
}

// The first POST is enqueued never to answer, and the route set afterwards acknowledges this
// report. Time is stepped by hand to check each edge. The message still says sending 1 ms before
// kRequestTimeout and retrying at it. No second request goes out 1 ms before kRetryDelay ends, and
// the send is done at it.
TEST_F(TechnicalDiagnosticUploaderTest, ATimedOutRequestIsRetriedOnceAndThenSucceeds) {
    // A request's own limit is a wait on time: on the simulated network it runs on virtual time and is exact, where a
    // real one would also cut short the retry's handshake on a busy machine.
    platform::sim::SimHttpReply silent;
    silent.neverAnswer = true;
    simulatedNetwork.enqueue("POST", std::string(Uploader::kPath), silent);
    // The session must be replaced before makeUploader, which captures the current session.
    session = std::make_shared<testsupport::InFlightHttpSession>(simulatedFactory.makeSession({}));
    auto uploader = makeUploader();
    platform::sim::SimHttpReply acknowledged;
    // The acknowledgement needs the uploader's report ID, so the route can only be set once the
    // uploader exists.
    acknowledged.body = R"({"ok":true,"report_id":")" + uploader->reportID() + R"("})";
    simulatedNetwork.route("POST", std::string(Uploader::kPath), acknowledged);
    followMessages(*uploader);

    const auto start = time.now();
    auto handle = concurrency::spawn(time.main(), uploader->send(kUploaderReport));
    time.runUntilIdle();
    ASSERT_EQ(simulatedNetwork.requestCount(), 1u);
    time.advance(Uploader::kRequestTimeout - 1ms);
    EXPECT_EQ(*uploader->message(), Uploader::kSendingMessage) << "the request still waits for its answer";
    time.advance(1ms);
    EXPECT_EQ(*uploader->message(), Uploader::kRetryingMessage);
    time.advance(Uploader::kRetryDelay - 1ms);
    EXPECT_EQ(simulatedNetwork.requestCount(), 1u);
    time.advance(1ms);
    ASSERT_TRUE(handle.isDone()) << time.describePendingWork();

    const auto uploads = simulatedNetwork.requests();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].request.timeout, Uploader::kRequestTimeout);
    // With a silent first request, the retry starts exactly kRequestTimeout plus kRetryDelay after
    // the first, and after the send began.
    EXPECT_EQ(uploads[1].at - uploads[0].at, Uploader::kRequestTimeout + Uploader::kRetryDelay);
    EXPECT_EQ(uploads[1].at - start, Uploader::kRequestTimeout + Uploader::kRetryDelay);
    EXPECT_EQ(uploads[1].request.body, uploads[0].request.body);
    EXPECT_EQ(uploads[1].request.headers.get("X-Request-ID"), uploader->reportID());
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
    EXPECT_EQ(messages,
              (std::vector<std::string>{std::string(Uploader::kSendingMessage), std::string(Uploader::kRetryingMessage),
                                        std::string(Uploader::kSentMessage)}));
}

// A loopback port with nothing listening refuses the connection. The attempt ends unconfirmed
// after one try and no retrying message, but stays retryable.
TEST_F(TechnicalDiagnosticUploaderTest, ARefusedConnectionIsNotRetried) {
    endpoint->url = "https://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort()) + "/v1/feedback";
    auto uploader = makeUploader();
    followMessages(*uploader);
    runSend(*uploader);
    EXPECT_EQ(messages, (std::vector<std::string>{std::string(Uploader::kSendingMessage),
                                                  std::string(Uploader::kUnconfirmedMessage)}));
    EXPECT_TRUE(*uploader->canRetry());
}

// The token's subject must equal the sending subject exactly. An upper-case copy of the right
// subject, another subject, a payload without a subject and a string that is not a token are all
// refused. None reaches the backend, and each refusal is final.
TEST_F(TechnicalDiagnosticUploaderTest, ATokenOfAnotherAccountIsRefusedEvenWhenOnlyTheLetterCaseDiffers) {
    const struct {
        std::string token;
    } tokens[] = {{testsupport::accessTokenWithSubject("0B2A0C6E-3B1F-4D5E-9A7C-333333333333")},
                  {testsupport::accessTokenWithSubject("0b2a0c6e-3b1f-4d5e-9a7c-444444444444")},
                  {testsupport::accessTokenWithPayload(R"({"role":"authenticated"})")},
                  {"not-a-token"}};
    for (const auto& token : tokens) {
        endpoint->token = token.token;
        auto uploader = makeUploader();
        runSend(*uploader);
        EXPECT_EQ(*uploader->message(), Uploader::kUnavailableMessage) << token.token;
        EXPECT_FALSE(*uploader->canRetry());
    }
    EXPECT_TRUE(backend.technicalReports().empty());
    // tokenSubject reads the subject back out of a well-formed token.
    EXPECT_EQ(Uploader::tokenSubject(testsupport::accessTokenWithSubject(kUploaderSubject)), kUploaderSubject);
}

// Without a sending subject the uploader refuses before any lookup. With the acceptance check
// saying no, it asks exactly once and refuses. Both refusals are final and nothing is posted.
TEST_F(TechnicalDiagnosticUploaderTest, WithoutASignedInAccountOrWithTheAcceptancePolicyAgainstItNothingIsSent) {
    auto anonymous = makeUploader(std::nullopt);
    runSend(*anonymous);
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(*anonymous->message(), Uploader::kUnavailableMessage);
    EXPECT_FALSE(*anonymous->canRetry());

    acceptanceAllows = false;
    auto refused = makeUploader();
    runSend(*refused);
    EXPECT_EQ(acceptanceQuestions, 1);
    EXPECT_EQ(*refused->message(), Uploader::kUnavailableMessage);
    EXPECT_FALSE(*refused->canRetry());
    EXPECT_TRUE(backend.technicalReports().empty());
}

// A missing endpoint leaves the report retryable. An endpoint URL that does not parse refuses it
// for good.
TEST_F(TechnicalDiagnosticUploaderTest, NoEndpointOrAnEndpointThatIsNotAURLEndTheAttempt) {
    endpoint.reset();
    auto noEndpoint = makeUploader();
    runSend(*noEndpoint);
    EXPECT_EQ(*noEndpoint->message(), Uploader::kUnconfirmedMessage);
    EXPECT_TRUE(*noEndpoint->canRetry());

    endpoint = DiagnosticsEndpoint{"not a url", testsupport::accessTokenWithSubject(kUploaderSubject)};
    auto badURL = makeUploader();
    runSend(*badURL);
    EXPECT_EQ(*badURL->message(), Uploader::kUnavailableMessage);
    EXPECT_FALSE(*badURL->canRetry());
    EXPECT_TRUE(backend.technicalReports().empty());
}

// The backend answers 307 toward a second backend on another port, hence another origin. The
// redirect is not followed, so the attempt ends unconfirmed and retryable after the single upload.
TEST_F(TechnicalDiagnosticUploaderTest, ARedirectToAnotherOriginIsNotFollowedWithTheBearer) {
    testsupport::FakeDiagnosticsBackend elsewhere(authority);
    FakeDiagnosticsAnswer moved;
    moved.status = 307;
    moved.location = elsewhere.url("/v1/diagnostics/technical");
    backend.scriptTechnicalReport(moved);
    auto uploader = makeUploader();
    runSend(*uploader);
    EXPECT_EQ(backend.technicalReports().size(), 1u);
    EXPECT_TRUE(elsewhere.technicalReports().empty()) << "neither the bearer nor the report leaves the origin";
    EXPECT_FALSE(*uploader->sentReportID());
    EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage);
    EXPECT_TRUE(*uploader->canRetry());
}

// With the lookup held, driving jumps virtual time to the 25-second total limit. The send ends
// with the no-authorization message while the lookup still pends, and the report stays retryable.
TEST_F(TechnicalDiagnosticUploaderTest, ALookupThatNeverAnswersEndsTheAttemptAfter25SecondsAndBlocksSendsUntilItDoes) {
    holdLookups = true;
    auto uploader = makeUploader();
    const auto start = time.now();
    runSend(*uploader);
    EXPECT_EQ(time.now() - start, 25s);
    EXPECT_EQ(*uploader->message(), Uploader::kNoAuthorizationMessage);
    EXPECT_FALSE(*uploader->isSending());
    EXPECT_TRUE(*uploader->isResolvingCredentials());
    EXPECT_TRUE(*uploader->canRetry());

    // While the lookup pends, a new send is refused with no new lookup and no virtual time
    // passing.
    runSend(*uploader); // refused at once while the lookup is pending
    EXPECT_EQ(time.now() - start, 25s);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(*uploader->message(), Uploader::kNoAuthorizationMessage);
    EXPECT_FALSE(*uploader->isSending());

    // The late answer only clears the resolving state; the next send, with lookups answered at
    // once, makes the second lookup and delivers.
    answerHeldLookup(); // the late answer clears the lookup but sends nothing: its attempt is over
    time.runUntilIdle();
    EXPECT_FALSE(*uploader->isResolvingCredentials());
    EXPECT_TRUE(backend.technicalReports().empty());

    holdLookups = false;
    runSend(*uploader);
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
}

// abandonTechnicalReportDelivery with false closes the uploader while its request is open. The
// send ends at once, unconfirmed and no longer retryable. The acknowledgement released later
// neither marks the report sent nor lets a new send start.
TEST_F(TechnicalDiagnosticUploaderTest, ClosingDuringAnAttemptEndsItAndALateAcknowledgementIsIgnored) {
    const auto acknowledgement = heldAcknowledgement();
    auto uploader = makeUploader();
    auto handle = concurrency::spawn(time.main(), uploader->send(kUploaderReport));
    driveUntil([this] { return !backend.technicalReports().empty(); });
    ASSERT_FALSE(handle.isDone());
    EXPECT_TRUE(*uploader->isSending());

    abandonTechnicalReportDelivery(false, *uploader);
    time.runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_TRUE(uploader->isClosed());
    EXPECT_FALSE(*uploader->isSending());
    EXPECT_FALSE(*uploader->canRetry());
    EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage);

    letTheLateAcknowledgementArrive(*acknowledgement);
    EXPECT_FALSE(*uploader->sentReportID());
    EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage);
    runSend(*uploader); // closed: nothing starts
    EXPECT_EQ(backend.technicalReports().size(), 1u);
}

// With true the uploader stays open, so the released acknowledgement still completes the send and
// marks the report sent.
TEST_F(TechnicalDiagnosticUploaderTest, OnceDeliveryStartedAbandoningTheSheetLeavesTheUploadRunning) {
    const auto acknowledgement = heldAcknowledgement();
    auto uploader = makeUploader();
    auto handle = concurrency::spawn(time.main(), uploader->send(kUploaderReport));
    driveUntil([this] { return !backend.technicalReports().empty(); });
    abandonTechnicalReportDelivery(true, *uploader);
    EXPECT_FALSE(uploader->isClosed());
    acknowledgement->release();
    driveUntil([&handle] { return handle.isDone(); });
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
}

// Cancelling the spawned send ends it without an error and leaves the report retryable. The
// acknowledgement released later is ignored.
TEST_F(TechnicalDiagnosticUploaderTest, CancellingTheCallerEndsTheAttemptAsFailed) {
    const auto acknowledgement = heldAcknowledgement();
    auto uploader = makeUploader();
    auto handle = concurrency::spawn(time.main(), uploader->send(kUploaderReport));
    driveUntil([this] { return !backend.technicalReports().empty(); });
    ASSERT_FALSE(handle.isDone());
    handle.cancel();
    time.runUntilIdle();
    EXPECT_TRUE(handle.isDone());
    EXPECT_FALSE(handle.failed()) << "send never throws";
    EXPECT_FALSE(*uploader->isSending());
    EXPECT_TRUE(*uploader->canRetry());
    EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage);

    letTheLateAcknowledgementArrive(*acknowledgement);
    EXPECT_FALSE(*uploader->sentReportID());
    EXPECT_TRUE(*uploader->canRetry());
    EXPECT_EQ(*uploader->message(), Uploader::kUnconfirmedMessage);
}

// A second send while the first is sending finishes at once. Only one upload and one lookup
// happen, and the first send alone marks the report sent.
TEST_F(TechnicalDiagnosticUploaderTest, ASecondSendWhileSendingStartsNothing) {
    const auto acknowledgement = heldAcknowledgement();
    auto uploader = makeUploader();
    auto first = concurrency::spawn(time.main(), uploader->send(kUploaderReport));
    time.runUntilIdle();
    ASSERT_TRUE(*uploader->isSending());
    auto second = concurrency::spawn(time.main(), uploader->send(kUploaderReport));
    time.runUntilIdle();
    EXPECT_TRUE(second.isDone());
    acknowledgement->release();
    driveUntil([&first] { return first.isDone(); });
    EXPECT_EQ(backend.technicalReports().size(), 1u);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(*uploader->sentReportID(), uploader->reportID());
}

} // namespace
} // namespace orvane
