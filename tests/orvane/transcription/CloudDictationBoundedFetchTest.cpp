/*
 * Tests CloudDictationWire::fetchBounded, which reads an HTTP reply while capping its body size
 * and honouring a CloudDictationDeadline. The fixture runs real transfers: a Beast session that
 * trusts a test certificate authority talks TLS to a loopback server. Each fetch is spawned on a
 * serial queue and awaited for up to five seconds of wall time. A body of exactly the limit passes
 * with its status, while one byte more or an endless body becomes an invalidResponse client error,
 * and transport failures pass through as HttpError. Two virtual-time tests cover the deadline and
 * cancellation through performWithTimeout.
 */
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/transcription/CloudDictationWire.h"
#include "orvane/transcription/PerformWithTimeout.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimHttpSession.h"
#include "tests/orvane/transcription/WireTestSupport.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::wiretest;
using namespace std::chrono_literals;
using testsupport::TestResponse;

namespace {

// Real transfers over the Beast HTTP client and TLS against a loopback server; the deadline is far away, so only sizes
// matter.
class CloudDictationBoundedFetchTest : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("wire-test");
    testsupport::TestCertificateAuthority authority;
    testsupport::LoopbackHttpServer server{testsupport::LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    platform::linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    std::shared_ptr<platform::HttpSession> session = factory.makeSession([this] {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return configuration;
    }());

    // The 60 s deadline keeps timing out of the size cases. A fetch that has not ended after 5 s
    // fails the test and yields an error holding a null exception_ptr.
    testsupport::SpawnedTask<platform::HttpDataResponse>::Result fetch(std::string path, std::size_t limit) {
        platform::HttpRequest request;
        request.url = server.url(path);
        CloudDictationDeadline deadline{{}, runtime.clocks().continuousNow() + 60s};
        auto spawned = testsupport::spawnObserved(
            *queue, CloudDictationWire::fetchBounded(*session, request, {}, limit, deadline, runtime.clocks()));
        auto result = spawned.waitFor(5s);
        if (!result) {
            ADD_FAILURE() << "the fetch did not end";
            return std::unexpected(nullptr);
        }
        return std::move(*result);
    }
};

// The server sends the body in 4096-byte pieces.
TestResponse bodyOf(std::size_t size, int status = 200) {
    TestResponse response;
    response.status = status;
    response.body = std::string(size, 'x');
    response.pieceSize = 4096;
    return response;
}

// Any other error type, including HttpError, or another client error case gives false.
bool isInvalidResponse(const std::exception_ptr& error) {
    auto clientError = errorAs<TranscriptionClientError>(error);
    return clientError && clientError->errorCase() == TranscriptionClientError::Case::invalidResponse;
}

// A 409 still comes back as a value, so fetchBounded leaves status judgement to its callers.
TEST_F(CloudDictationBoundedFetchTest, ABodyOfExactlyTheLimitIsReturnedWithItsStatus) {
    server.route("GET", "/exact", bodyOf(CloudDictationWire::kControlReplyLimit, 409));
    auto result = fetch("/exact", CloudDictationWire::kControlReplyLimit);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body.size(), CloudDictationWire::kControlReplyLimit);
    EXPECT_EQ(result->response.statusCode, 409);
}

TEST_F(CloudDictationBoundedFetchTest, OneByteOverTheLimitIsAnInvalidResponse) {
    server.route("GET", "/over", bodyOf(CloudDictationWire::kControlReplyLimit + 1));
    auto result = fetch("/over", CloudDictationWire::kControlReplyLimit);
    ASSERT_FALSE(result);
    EXPECT_TRUE(isInvalidResponse(result.error()));
}

// The server streams without end in 16 KiB pieces. The fetch must fail once the cap is passed, and
// the server must see every connection closed within 30 s.
TEST_F(CloudDictationBoundedFetchTest, AnEndlessBodyIsCutOffAndItsTransferStopped) {
    TestResponse endless;
    endless.fault = TestResponse::Fault::endlessBody;
    endless.pieceSize = 16 * 1024;
    server.route("GET", "/endless", endless);
    auto result = fetch("/endless", CloudDictationWire::kControlReplyLimit);
    ASSERT_FALSE(result);
    EXPECT_TRUE(isInvalidResponse(result.error()));
    // The connection is given up rather than drained.
    EXPECT_TRUE(server.waitForOpenConnections(0, 30s));
}

// The server closes the connection after 10 of 1000 body bytes. The resulting HttpError is not
// turned into a client error.
TEST_F(CloudDictationBoundedFetchTest, ATransportFailureIsThrownUnchanged) {
    TestResponse dropped;
    dropped.fault = TestResponse::Fault::closeMidBody;
    dropped.body = std::string(1000, 'x');
    dropped.closeAfterBodyBytes = 10;
    server.route("GET", "/dropped", dropped);
    auto result = fetch("/dropped", CloudDictationWire::kReplyLimit);
    ASSERT_FALSE(result);
    EXPECT_TRUE(errorAs<platform::HttpError>(result.error()));
}

// Timing on virtual time against the simulated network.
TEST(CloudDictationWire, AnAnswerThatArrivesAfterTheDeadlineFailsEvenWithStatus200) {
    concurrency::VirtualTime time;
    platform::sim::SimHttpNetwork network;
    platform::sim::SimHttpReply reply;
    reply.body = R"({"schema":1})";
    reply.headDelay = 1'500ms;
    network.route("GET", "/v1/dictation/status", reply);
    platform::sim::SimHttpSessionFactory factory(network);
    auto session = factory.makeSession({});
    platform::HttpRequest request;
    request.url = "https://relay.example/v1/dictation/status";

    // Both fetches get their head after 1500 ms. A deadline of exactly 1500 ms counts as missed
    // and fails with CloudDictationDeadlineExceeded, while 1501 ms returns status 200.
    auto late = concurrency::spawn(
        time.main(), CloudDictationWire::fetchBounded(*session, request, {}, 100, deadlineIn(time, 1'500ms), time));
    auto inTime = concurrency::spawn(
        time.main(), CloudDictationWire::fetchBounded(*session, request, {}, 100, deadlineIn(time, 1'501ms), time));
    time.advance(1'500ms);
    ASSERT_TRUE(late.isDone());
    EXPECT_TRUE(errorAs<CloudDictationDeadlineExceeded>(late.error()));
    ASSERT_TRUE(inTime.isDone());
    EXPECT_EQ(inTime.get().response.statusCode, 200);
}

TEST(CloudDictationWire, AnExchangeThatNeedsLongerThanItsTimerIsCancelled) {
    concurrency::VirtualTime time;
    platform::sim::SimHttpNetwork network;
    platform::sim::SimHttpReply reply;
    reply.headDelay = 3'100ms;
    network.route("GET", "/v1/dictation/status", reply);
    platform::sim::SimHttpSessionFactory factory(network);
    auto session = factory.makeSession({});
    platform::HttpRequest request;
    request.url = "https://relay.example/v1/dictation/status";

    // The 3 s timer fires before the 3.1 s head delay, with the 20 s deadline out of play. The
    // failure is an HttpError that reports a timeout.
    auto handle = concurrency::spawn(
        time.main(),
        performWithTimeout(3s, CloudDictationWire::fetchBounded(*session, request, {}, CloudDictationWire::kReplyLimit,
                                                                deadlineIn(time, 20s), time)));
    time.advance(3s);
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(errorAs<platform::HttpError>(handle.error())->isTimedOut());
    time.advance(1s);
    EXPECT_EQ(time.pendingCount(), 0u); // the cancelled transfer left nothing behind
}

} // namespace
