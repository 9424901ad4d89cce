/*
 * Tests the coroutine helpers `fetch` and `openStream` over an `HttpSession` in two settings. One
 * is the simulated network on virtual time; the other is a real loopback TLS server reached
 * through the Beast session on real time. On virtual time each test spawns a task on
 * `time.main()`, moves the clock, and checks `isDone`, the result and `network.requestCount()`.
 * Errors are read back through `handle.error()` and `httpErrorOf`. The loopback fixture trusts the
 * test authority that issued the server's certificate, and its tests run on a serial queue through
 * `spawnObserved`, waiting no longer than `kHttpAsyncEventBound`.
 */
#include "platform/network/HttpAsync.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimHttpSession.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::testsupport;
using namespace std::chrono_literals;

namespace {

// How long a test waits for an event of the loopback server or the transfer: a guard against a hang, not a measure.
constexpr auto kHttpAsyncEventBound = 30s;

// Sets only the URL. Tests that need another method, headers or a body overwrite those fields on
// the returned request.
HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// Joins the status and body with a space, so a 200 with body {"ok":true} becomes "200
// {\"ok\":true}" and one assertion checks both.
concurrency::Task<std::string> fetchBody(HttpSession& session, HttpRequest request) {
    auto result = co_await fetch(session, std::move(request));
    co_return std::to_string(result.response.statusCode) + " " + result.body;
}

// Reads until more than `limit` bytes are in hand, then drops the stream (which stops the transfer).
concurrency::Task<std::size_t> readPast(HttpSession& session, HttpRequest request, std::size_t limit) {
    // The loop continues while `buffer.size() <= limit`. With a limit of 4096, it stops as soon as
    // at least 4097 bytes have arrived, or earlier if `next()` signals the end of the body.
    auto streaming = co_await openStream(session, std::move(request));
    std::string buffer;
    while (buffer.size() <= limit) {
        auto piece = co_await streaming.body.next();
        if (!piece)
            break;
        buffer += *piece;
    }
    co_return buffer.size();
}

// The reply's head is due 40ms after the request. At 39ms the task is still running and at 40ms it
// has finished, so the fetch follows virtual time exactly.
TEST(HttpAsync, FetchInATaskReturnsTheBodyOnVirtualTime) {
    concurrency::VirtualTime time;
    sim::SimHttpNetwork network;
    sim::SimHttpReply reply;
    reply.body = "{\"ok\":true}";
    reply.headDelay = 40ms;
    network.route("GET", "/health", reply);
    sim::SimHttpSessionFactory factory(network);
    auto session = factory.makeSession({});
    auto handle = concurrency::spawn(time.main(), fetchBody(*session, get("https://relay.test/health")));
    time.advance(39ms);
    EXPECT_FALSE(handle.isDone());
    time.advance(1ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get(), "200 {\"ok\":true}");
}

// The route never answers, so only the cancel at 2s can end the task. `runUntilIdle` lets the
// cancellation reach the task. Advancing 120s afterwards and still counting one request shows the
// cancelled request was sent once and nothing follows it.
TEST(HttpAsync, CancellingTheTaskStopsTheTransferAndThrowsCancelled) {
    concurrency::VirtualTime time;
    sim::SimHttpNetwork network;
    sim::SimHttpReply silent;
    silent.neverAnswer = true;
    network.route("GET", "/silent", silent);
    sim::SimHttpSessionFactory factory(network);
    auto session = factory.makeSession({});
    auto handle = concurrency::spawn(time.main(), fetchBody(*session, get("https://relay.test/silent")));
    time.advance(2s);
    handle.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    auto error = httpErrorOf(handle.error());
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancelled());
    // The timeout of the cancelled request never fires later.
    time.advance(120s);
    EXPECT_EQ(network.requestCount(), 1u);
}

// Cancelled before the clock moves, the task ends as cancelled and the network counts no request.
// The `value_or` fallback is a non-cancelled error, so a missing HttpError fails the check instead
// of dereferencing an empty optional.
TEST(HttpAsync, TaskCancelledBeforeTheRequestStartsNeverSendsIt) {
    concurrency::VirtualTime time;
    sim::SimHttpNetwork network;
    sim::SimHttpSessionFactory factory(network);
    auto session = factory.makeSession({});
    auto handle = concurrency::spawn(time.main(), fetchBody(*session, get("https://relay.test/any")));
    handle.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_TRUE(httpErrorOf(handle.error()).value_or(HttpError::urlLoading(0, "")).isCancelled());
    EXPECT_EQ(network.requestCount(), 0u);
}

// A cannotFindHost failure from the route must reach the caller as an HttpError that reports
// itself as a DNS failure. No time needs to pass for that.
TEST(HttpAsync, TransportErrorIsThrownAsHttpError) {
    concurrency::VirtualTime time;
    sim::SimHttpNetwork network;
    sim::SimHttpReply failing;
    failing.failure = HttpError::urlLoading(HttpErrorCode::cannotFindHost, "no such host");
    network.route("GET", "/x", failing);
    sim::SimHttpSessionFactory factory(network);
    auto session = factory.makeSession({});
    auto handle = concurrency::spawn(time.main(), fetchBody(*session, get("https://nowhere.test/x")));
    time.runUntilIdle();
    auto error = httpErrorOf(handle.error());
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isDnsFailure());
}

// Members initialise in declaration order. The authority must exist before the server, which takes
// its certificate, and before the session, which trusts its PEM.
class HttpAsyncLoopbackTest : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("client");
    TestCertificateAuthority authority;
    LoopbackHttpServer server{LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    linux_host::BeastHttpSessionFactory factory{runtime.clocks()};
    // The lambda is called at once to build the configuration, which trusts the test authority's
    // certificate for the loopback server.
    std::shared_ptr<HttpSession> session = factory.makeSession([this] {
        HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        return configuration;
    }());
};

// The server streams an endless body in 512-byte pieces while the client uploads 98304 bytes.
// `readPast` stops beyond 4096 bytes and destroys the stream. The open connection count then
// falling to 0 shows the transfer was actually stopped.
TEST_F(HttpAsyncLoopbackTest, StreamedPostStopsReadingAfter4097Bytes) {
    TestResponse endless;
    endless.fault = TestResponse::Fault::endlessBody;
    endless.pieceSize = 512;
    server.route("POST", "/v1/probe-upload", endless);
    auto request = get(server.url("/v1/probe-upload"));
    request.method = "POST";
    request.headers.set("Content-Type", "application/octet-stream");
    request.body = std::string(98304, 'x');
    auto spawned = spawnObserved(*queue, readPast(*session, request, 4096));
    // Three layers: the outer optional says whether the task finished within the bound, the inner
    // value says whether it succeeded, and `**result` is the byte count.
    auto result = spawned.waitFor(kHttpAsyncEventBound);
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_GE(**result, 4097u);
    EXPECT_TRUE(server.waitForOpenConnections(0, kHttpAsyncEventBound)) << "dropping the stream must stop the transfer";
}

// The server never answers and the request's own timeout lies far past the guard: only the cancellation can end the
// task within it, and it must end as cancelled, not as a timeout. How fast it ends is the network benchmark's.
TEST_F(HttpAsyncLoopbackTest, CancellingTheTaskMidRequestEndsWithCancelled) {
    TestResponse silent;
    silent.fault = TestResponse::Fault::neverAnswer;
    server.route("GET", "/silent", silent);
    auto request = get(server.url("/silent"));
    // A timeout of 300s keeps the request's own timeout out of the picture, so only the
    // cancellation can end the task.
    request.timeout = 10 * kHttpAsyncEventBound;
    auto spawned = spawnObserved(*queue, fetchBody(*session, std::move(request)));
    // Waiting until the server has the request ensures the cancel lands mid-request rather than
    // before anything was sent.
    ASSERT_TRUE(server.waitForRequests(1, kHttpAsyncEventBound));
    spawned.handle.cancel();
    auto result = spawned.waitFor(kHttpAsyncEventBound);
    ASSERT_TRUE(result) << "the cancellation never reached the caller";
    // The task must have failed, so `result` holds an error rather than a body.
    ASSERT_FALSE(*result);
    auto error = httpErrorOf(result->error());
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancelled());
    // Cancelling must also close the connection on the server's side.
    EXPECT_TRUE(server.waitForOpenConnections(0, kHttpAsyncEventBound));
}

} // namespace
