/*
 * Runs the Linux HTTP session that BeastHttpSessionFactory builds against local servers and checks
 * what it does over the wire. The servers include a TLS server whose certificate comes from a
 * per-test authority, plain HTTP servers, silent listeners, Python redirecting backends and an
 * external HTTP/2 daemon. Each test routes a TestResponse on a server and fetches through a
 * session made from the fixture's trusted configuration. It then checks the status, headers, body,
 * typed error or delegate metrics. Results and delegate callbacks arrive on a serial queue, and
 * shared Outcome objects hand them back to the test thread, which waits at most kEventBound. The
 * host-lookup tests use a virtual clock and a shared failure memory, so that a remembered
 * failure's expiry can be stepped exactly.
 */
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/linux/network/HostLookupFailures.h"

#include "concurrency/VirtualTime.h"
#include "platform/network/HttpTaskChannel.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/LoopbackDaemon.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PythonRedirectingBackend.h"
#include "tests/support/SilentLoopbackListeners.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/UnusedLoopbackPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <zlib.h>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::testsupport;
using namespace std::chrono_literals;

namespace {

// How long a test waits for something that must happen. Only a hung exchange ever waits this long, so it is generous:
// under the sanitizers on a loaded machine a TLS exchange can take seconds.
constexpr auto kEventBound = std::chrono::seconds(30);

using Fault = TestResponse::Fault;

// Members are initialised in declaration order, and the order matters: the queue needs the
// runtime, the server's certificate is issued by the authority, and the factory takes the
// runtime's clocks. Moving a member above the one it uses would have it read an object that is not
// yet built.
class BeastHttpSessionTest : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    // Every fetch helper delivers its completion and the delegate callbacks on this queue. Values
    // that cross back to the test thread therefore go through Outcome objects or atomics.
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("network-test");
    TestCertificateAuthority authority;
    // The server presents a certificate signed by the fixture's own authority. Only a session
    // whose configuration trusts that authority's PEM can complete the handshake.
    LoopbackHttpServer server{LoopbackHttpServerOptions{authority.issueServerCertificate()}};
    // Built on the runtime's real clocks; the host-lookup fixture builds a second factory on
    // virtual time.
    linux_host::BeastHttpSessionFactory factory{runtime.clocks()};

    // The configuration behind every default session. It trusts only the fixture's authority, and
    // its request timeout of kEventBound makes a hung exchange fail the test instead of hanging
    // it. Tests that need other limits copy it and change single fields.
    HttpSessionConfiguration trusted() const {
        HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        configuration.requestTimeout = kEventBound;
        return configuration;
    }

    // Each call makes a new session. The rebuilt-session test relies on this to get one that does
    // not reuse the earlier session's connection.
    std::shared_ptr<HttpSession> session() { return factory.makeSession(trusted()); }

    // Blocks until the fetch completes on the queue. The result must be used, so a test cannot
    // quietly ignore a failure.
    [[nodiscard]] FetchOutcome fetch(HttpSession& session, HttpRequest request, HttpFetchOptions options = {}) {
        return fetchAndWait(session, std::move(request), *queue, std::move(options));
    }

    // A request with only its URL set. Tests that need another method, body or headers change the
    // returned request, and the routes registered for "GET" match it as it stands.
    static HttpRequest get(std::string url) {
        HttpRequest request;
        request.url = std::move(url);
        return request;
    }
};

// Assigning the headers replaces any that were there, so the only header is the plain-text content
// type. redirectTo and withFault build on this response and append to or change it.
TestResponse text(std::string body, int status = 200) {
    TestResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    return response;
}

// The body is non-ASCII UTF-8, so the comparison checks that the bytes arrive unchanged. The
// header is set as "X-Request-ID" and read back as "x-request-id", which relies on the recorded
// headers matching names without regard to case.
TEST_F(BeastHttpSessionTest, GetOverTlsDeliversStatusHeadersAndBody) {
    server.route("GET", "/hello", text("привет"));
    auto http = session();
    auto request = get(server.url("/hello?x=1"));
    request.headers.set("X-Request-ID", "ABC");
    auto result = fetch(*http, request);
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->response.statusCode, 200);
    // The content type is "text/plain; charset=utf-8"; mimeType() reports the media type without
    // its parameter.
    EXPECT_EQ(result->response.mimeType(), "text/plain");
    EXPECT_EQ(result->response.httpVersion, "http/1.1");
    EXPECT_EQ(result->body, "привет");
    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    // The query string must reach the server as part of the target, unchanged.
    EXPECT_EQ(recorded[0].target, "/hello?x=1");
    EXPECT_EQ(recorded[0].headers.get("x-request-id"), "ABC");
}

TEST_F(BeastHttpSessionTest, PlainHttpServerIsReachableWithoutTls) {
    // Built without a certificate option, this server speaks plain HTTP, and the session reaches
    // its http URL with no TLS at all.
    LoopbackHttpServer plain;
    // The handler echoes the request body, so the response proves that the JSON reached the server
    // intact.
    plain.route("POST", "/echo", TestRouteHandler([](const RecordedRequest& request) { return text(request.body); }));
    auto http = session();
    auto request = get(plain.url("/echo"));
    request.method = "POST";
    request.body = std::string("{\"a\":1}");
    request.headers.set("Content-Type", "application/json");
    auto result = fetch(*http, request);
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->body, "{\"a\":1}");
    auto recorded = plain.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].headers.get("Content-Type"), "application/json");
    // No Expect header is sent: the body goes out with the head rather than waiting for a
    // 100-continue answer.
    EXPECT_FALSE(recorded[0].headers.contains("Expect"));
}

TEST_F(BeastHttpSessionTest, PostWithoutContentTypeIsNotLabelledAsAForm) {
    server.route("POST", "/raw", text("ok"));
    auto http = session();
    auto request = get(server.url("/raw"));
    request.method = "POST";
    // A 98304-byte body with no Content-Type. The session must not add a form content type, and it
    // must derive Content-Length from the body's size.
    request.body = std::string(98304, 'x');
    ASSERT_TRUE(fetch(*http, request));
    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_FALSE(recorded[0].headers.contains("Content-Type"));
    EXPECT_EQ(recorded[0].headers.get("Content-Length"), "98304");
    EXPECT_EQ(recorded[0].body.size(), 98304u);
}

// The caller declares the same Content-Length that the session would compute. The header must
// reach the server once, not once from the caller and once from the session.
TEST_F(BeastHttpSessionTest, DeclaredContentLengthThatMatchesTheBodyIsSentOnce) {
    server.route("POST", "/v1/probe-upload", text("{\"ok\":true}"));
    auto http = session();
    auto request = get(server.url("/v1/probe-upload"));
    request.method = "POST";
    request.headers.set("Content-Type", "application/octet-stream");
    request.headers.set("Content-Length", "98304");
    request.body = std::string(98304, 'x');
    ASSERT_TRUE(fetch(*http, request));
    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    // headers.all returns every value under the name, so a duplicated header would show up here as
    // two entries.
    EXPECT_EQ(recorded[0].headers.all("Content-Length"), std::vector<std::string>{"98304"});
    EXPECT_EQ(recorded[0].body.size(), 98304u);
}

// Two sequential fetches on one session must share one kept-alive connection. Metrics come through
// the delegate, apart from the fetch result.
TEST_F(BeastHttpSessionTest, KeptAliveConnectionIsReusedAndTheMetricsSaySo) {
    server.route("GET", "/ping", text("pong"));
    auto http = session();
    std::vector<HttpTaskMetrics> collected;
    for (int i = 0; i < 2; ++i) {
        // A fresh Outcome on each pass, so the second wait cannot pick up the first pass's
        // metrics.
        auto metrics = std::make_shared<Outcome<HttpTaskMetrics>>();
        HttpFetchOptions options;
        options.delegate.didFinishCollectingMetrics = [metrics](const HttpTaskMetrics& m) { metrics->set(m); };
        ASSERT_TRUE(fetch(*http, get(server.url("/ping")), options));
        // The metrics callback may run after the fetch outcome is delivered, so its value is
        // waited for separately.
        auto delivered = metrics->waitFor(kEventBound);
        ASSERT_TRUE(delivered);
        collected.push_back(*delivered);
    }
    // Neither fetch redirects, so each delivers exactly one transaction.
    ASSERT_EQ(collected[0].transactions.size(), 1u);
    ASSERT_EQ(collected[1].transactions.size(), 1u);
    const auto& first = collected[0].transactions[0];
    const auto& second = collected[1].transactions[0];
    EXPECT_FALSE(first.reusedConnection);
    EXPECT_TRUE(second.reusedConnection);
    // The same local port on both transactions, and a single connection on the server side, show
    // that one TCP socket carried both requests.
    EXPECT_EQ(first.localPort, second.localPort);
    EXPECT_EQ(server.connectionCount(), 1u);
    // A first connection shows its connect and TLS phases; a reused one shows none.
    EXPECT_TRUE(first.connectStart && first.connectEnd && first.secureConnectionStart && first.secureConnectionEnd);
    EXPECT_FALSE(second.connectStart || second.secureConnectionStart);
    // An IP-literal host needs no name lookup.
    EXPECT_FALSE(first.domainLookupStart);
}

// The rebuilt session is made while the first still exists and holds its idle connection. Its
// fetch must still open a new connection rather than take over the old one.
TEST_F(BeastHttpSessionTest, RebuiltSessionOpensANewConnection) {
    server.route("GET", "/ping", text("pong"));
    auto first = session();
    ASSERT_TRUE(fetch(*first, get(server.url("/ping"))));
    auto rebuilt = session();
    // Invalidating with no task running leaves only the idle connection to close. The wait for a
    // single open connection at the end checks that it is closed.
    first->finishTasksAndInvalidate();
    auto metrics = std::make_shared<Outcome<HttpTaskMetrics>>();
    HttpFetchOptions options;
    options.delegate.didFinishCollectingMetrics = [metrics](const HttpTaskMetrics& m) { metrics->set(m); };
    ASSERT_TRUE(fetch(*rebuilt, get(server.url("/ping")), options));
    auto delivered = metrics->waitFor(kEventBound);
    ASSERT_TRUE(delivered);
    EXPECT_FALSE(delivered->transactions.at(0).reusedConnection);
    // Two connections in all: the first session's and the rebuilt session's own.
    EXPECT_EQ(server.connectionCount(), 2u);
    // The invalidated session closes its idle connection.
    EXPECT_TRUE(server.waitForOpenConnections(1, kEventBound));
}

// A fresh TLS connection carrying a 200000-byte POST. Every phase timestamp must be present and
// the phases must run in order. responseBodyBytesReceived is 4 because the answer is "done".
TEST_F(BeastHttpSessionTest, MetricsDescribeTheExchangeInOrder) {
    server.route("POST", "/upload", text("done"));
    auto http = session();
    auto metrics = std::make_shared<Outcome<HttpTaskMetrics>>();
    HttpFetchOptions options;
    options.delegate.didFinishCollectingMetrics = [metrics](const HttpTaskMetrics& m) { metrics->set(m); };
    auto request = get(server.url("/upload"));
    request.method = "POST";
    request.body = std::string(200000, 'a');
    ASSERT_TRUE(fetch(*http, request, options));
    auto delivered = metrics->waitFor(kEventBound);
    ASSERT_TRUE(delivered);
    ASSERT_EQ(delivered->transactions.size(), 1u);
    const auto& t = delivered->transactions[0];
    EXPECT_EQ(t.statusCode, 200);
    EXPECT_EQ(t.networkProtocolName, "http/1.1");
    EXPECT_EQ(t.requestBodyBytesSent, 200000);
    EXPECT_EQ(t.responseBodyBytesReceived, 4);
    EXPECT_EQ(t.remoteAddress, "127.0.0.1");
    EXPECT_EQ(t.remotePort, server.port());
    ASSERT_TRUE(t.fetchStart && t.connectStart && t.connectEnd && t.requestStart && t.requestEnd && t.responseStart &&
                t.responseEnd);
    // Each pair is compared with "less than or equal" rather than "less than", because two phases
    // may share a clock tick.
    EXPECT_LE(*t.fetchStart, *t.connectStart);
    EXPECT_LE(*t.connectStart, *t.connectEnd);
    EXPECT_LE(*t.connectEnd, *t.requestStart);
    EXPECT_LE(*t.requestStart, *t.requestEnd);
    EXPECT_LE(*t.requestEnd, *t.responseStart);
    EXPECT_LE(*t.responseStart, *t.responseEnd);
    // The task's whole duration must cover at least the span from fetchStart to responseEnd.
    EXPECT_GE(delivered->taskDuration, *t.responseEnd - *t.fetchStart);
    EXPECT_EQ(delivered->redirectCount, 0);
}

// The body is 1 << 20 = 1048576 bytes. The delegate keeps only the latest report, and the last one
// must say that every byte went and what the total was.
TEST_F(BeastHttpSessionTest, UploadProgressEndsAtTheBodyLength) {
    server.route("POST", "/upload", text("done"));
    auto http = session();
    // Starting at -1 tells "never called" apart from a report of zero bytes. Atomics, because the
    // delegate writes on the queue thread and the test reads on its own.
    auto lastSent = std::make_shared<std::atomic<std::int64_t>>(-1);
    auto expected = std::make_shared<std::atomic<std::int64_t>>(-1);
    HttpFetchOptions options;
    options.delegate.didSendBodyData = [lastSent, expected](std::int64_t sent, std::int64_t total) {
        lastSent->store(sent);
        expected->store(total);
    };
    auto request = get(server.url("/upload"));
    request.method = "POST";
    request.body = std::string(1 << 20, 'b');
    ASSERT_TRUE(fetch(*http, request, options));
    // Progress is delivered on the queue before the completion.
    EXPECT_EQ(lastSent->load(), 1 << 20);
    EXPECT_EQ(expected->load(), 1 << 20);
}

TEST_F(BeastHttpSessionTest, FileBodyIsStreamedFromDisk) {
    // The handler answers with the size of the body it received as text, so "300000" shows the
    // whole file arrived before the byte-for-byte check.
    server.route("PUT", "/file",
                 TestRouteHandler([](const RecordedRequest& r) { return text(std::to_string(r.body.size())); }));
    const TemporaryDirectory directory;
    auto path = directory.path() / "audio.ogg";
    // Byte i holds i * 7 truncated to a char. The file thus holds every byte value, zeros
    // included, so a read that stopped at a NUL or altered bytes would fail the comparison.
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    writeFile(path, content);
    auto http = session();
    auto request = get(server.url("/file"));
    request.method = "PUT";
    request.body = HttpFileBody{path};
    auto result = fetch(*http, request);
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->body, "300000");
    EXPECT_EQ(server.requests().at(0).body, content);
}

// neverAnswer has the server accept the request and stay silent. The request's 200 ms timeout
// overrides the session's 30-second one. The elapsed time must lie between 190 ms and 800 ms,
// which shows the timer fires neither early nor late by much.
TEST_F(BeastHttpSessionTest, RequestThatNeverGetsAnAnswerTimesOutAtItsHardCap) {
    TestResponse silent;
    silent.fault = Fault::neverAnswer;
    server.route("GET", "/silent", silent);
    auto http = session();
    auto request = get(server.url("/silent"));
    request.timeout = 200ms;
    auto started = std::chrono::steady_clock::now();
    auto result = fetch(*http, request);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isTimedOut()) << result.error().what();
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 800ms);
}

TEST_F(BeastHttpSessionTest, TimeoutCapsTheWholeExchangeEvenWhileBytesKeepArriving) {
    // Forty one-byte pieces 20 ms apart take 800 ms against a 250 ms cap. No gap is long, so only
    // a cap on the whole exchange, not an idle timer, can end it.
    TestResponse trickle = text(std::string(40, 'z'));
    trickle.pieceSize = 1;
    trickle.pieceDelay = 20ms; // 800 ms in all, never idle for long
    server.route("GET", "/trickle", trickle);
    auto http = session();
    auto request = get(server.url("/trickle"));
    request.timeout = 250ms;
    auto result = fetch(*http, request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isTimedOut()) << result.error().what();
}

// One stall scenario. When silent is set, the fetch goes to a SilentLoopbackListener of that kind
// and path is unused. Otherwise it goes to the plain server at path. stalls says whether the fetch
// must fail with the stall error or succeed.
struct StallCase {
    const char* name;
    std::string path; // on the plain server; empty for the silent listener
    std::optional<SilentLoopbackListener::Kind> silent;
    bool stalls;
};

// Gtest prints the parameter through this overload, so a failing case is reported by its name
// rather than by a dump of its bytes.
void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class BeastStallTest : public BeastHttpSessionTest, public ::testing::WithParamInterface<StallCase> {};

// A request that moves no byte for the stall limit fails long before its hard cap, wherever it hangs; a server that
// thinks about a request it has whole is no stall. The limit leaves a loaded machine's own pauses (a TLS handshake
// under the sanitizers) well inside it; the server's pauses are longer than it. The answering server is plain HTTP, so
// that nothing but the server's pause is long.
TEST_P(BeastStallTest, EndsASilentExchangeLongBeforeItsHardCap) {
    // The server's pause of 2.5 s exceeds the 1 s stall limit by 1.5 s, while the hard cap stays
    // at kEventBound from trusted(). So a failure here can only come from the stall limit.
    constexpr auto kStallLimit = 1s;
    constexpr auto kServerPause = 2500ms;
    LoopbackHttpServer plain;
    // The head is delayed 2.5 s after the server holds the whole request. This case must succeed,
    // because waiting for an answer to a complete request is not a stall.
    TestResponse thinking = text("thought");
    thinking.headDelay = kServerPause;
    plain.route("GET", "/thinking", thinking);
    // Two one-byte pieces with 2.5 s between them: after the first byte, nothing moves for longer
    // than the limit.
    TestResponse pausing = text(std::string(2, 'z'));
    pausing.pieceSize = 1;
    pausing.pieceDelay = kServerPause;
    plain.route("GET", "/pausing", pausing);
    std::optional<SilentLoopbackListener> silent;
    std::string url = plain.url(GetParam().path);
    if (GetParam().silent) {
        silent.emplace(*GetParam().silent);
        // The silent listeners are always reached over https at their root path, which is why
        // their cases leave path empty.
        url = "https://127.0.0.1:" + std::to_string(silent->port()) + "/";
    }
    auto configuration = trusted();
    configuration.stallTimeout = kStallLimit;
    auto result = fetch(*factory.makeSession(configuration), get(url));
    if (!GetParam().stalls) {
        ASSERT_TRUE(result) << result.error().what();
        EXPECT_EQ(result->body, "thought");
        return;
    }
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isTimedOut()) << result.error().what();
    // Both the stall and the hard cap report isTimedOut. The phrase "no byte moved" in the
    // description is what tells the stall apart.
    EXPECT_NE(result.error().description().find("no byte moved"), std::string::npos) << result.error().what();
}

// The last argument names each instantiation after its case, so the listings read as the
// scenarios.
INSTANTIATE_TEST_SUITE_P(
    Stalls, BeastStallTest,
    ::testing::Values(StallCase{"AnAddressThatNeverAnswers", "", SilentLoopbackListener::Kind::blackHole, true},
                      StallCase{"ATlsHandshakeNeverAnswered", "", SilentLoopbackListener::Kind::neverServes, true},
                      StallCase{"ABodyThatStopsComing", "/pausing", std::nullopt, true},
                      StallCase{"AServerThinkingAboutTheWholeRequest", "/thinking", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The session's resourceTimeout of 150 ms must cut short a request that asks for 5 s: the smaller
// bound wins, whichever object sets it.
TEST_F(BeastHttpSessionTest, SessionResourceTimeoutCapsALongerRequestTimeout) {
    TestResponse silent;
    silent.fault = Fault::neverAnswer;
    server.route("GET", "/silent", silent);
    auto configuration = trusted();
    configuration.resourceTimeout = 150ms;
    auto http = factory.makeSession(configuration);
    auto request = get(server.url("/silent"));
    request.timeout = 5s;
    auto result = fetch(*http, request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isTimedOut());
}

TEST_F(BeastHttpSessionTest, CancellingMidUploadStopsTheTransferAndFailsWithCancelled) {
    TestResponse stall;
    // The server never reads the body. The 64 MiB upload therefore fills the socket buffers and
    // blocks part-way, which keeps the cancel in the middle of sending.
    stall.readRequestBody = false;
    stall.fault = Fault::neverAnswer;
    server.route("POST", "/stall", stall);
    auto http = session();
    auto request = get(server.url("/stall"));
    request.method = "POST";
    // 64 << 20 = 67108864 bytes, far more than the socket buffers can hold while the server does
    // not read.
    request.body = std::string(64 << 20, 'u');
    auto outcome = std::make_shared<Outcome<FetchOutcome>>();
    std::shared_ptr<HttpTask> task;
    auto progressSeen = std::make_shared<Outcome<std::int64_t>>();
    HttpFetchOptions options;
    // Only a report of more than zero bytes counts as proof that sending has begun.
    options.delegate.didSendBodyData = [progressSeen](std::int64_t sent, std::int64_t) {
        if (sent > 0)
            progressSeen->set(sent);
    };
    // fetchHttp hands back the task, which the test needs for cancel(). Holding it also keeps the
    // transfer from being dropped early.
    task = fetchHttp(*http, request, *queue, options, [outcome](FetchOutcome r) { outcome->set(std::move(r)); });
    auto sent = progressSeen->waitFor(kEventBound);
    ASSERT_TRUE(sent);
    // Fewer than all the bytes sent when cancel() is called: the transfer really is interrupted
    // mid-upload.
    EXPECT_LT(*sent, 64 << 20);
    task->cancel();
    auto result = outcome->waitFor(kEventBound);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().isCancelled());
    // The half-sent connection is not handed to the next request.
    server.route("GET", "/after", text("fresh"));
    auto after = fetch(*http, get(server.url("/after")));
    ASSERT_TRUE(after) << after.error().what();
    // A second connection shows that the half-sent connection was thrown away rather than pooled.
    EXPECT_EQ(server.connectionCount(), 2u);
}

// The server sends an endless body in 1000-byte pieces. The test drives the task by hand: it reads
// until more than 4096 bytes are in hand, then cancels. Before the last read at most 4096 bytes
// are held, and one read adds at most kMaximumReadBytes. So the total lies between 4097 and 4096 +
// kMaximumReadBytes, below the bound checked.
TEST_F(BeastHttpSessionTest, ReadingStopsAfterTheFirst4097BytesOfAnEndlessBody) {
    TestResponse endless;
    endless.fault = Fault::endlessBody;
    endless.pieceSize = 1000;
    server.route("POST", "/endless", endless);
    auto http = session();
    auto request = get(server.url("/endless"));
    request.method = "POST";
    request.body = std::string(98304, 'x');
    // startTask instead of a fetch helper, so that the test calls receiveResponse and read itself.
    auto task = http->startTask(request, *queue);
    auto done = std::make_shared<Outcome<std::size_t>>();
    auto received = std::make_shared<std::string>();
    // Read until more than 4096 bytes are in hand, then stop the transfer.
    auto readLoop = std::make_shared<std::function<void()>>();
    // A weak pointer, so that the loop never keeps the task alive; once the task is gone the loop
    // stops.
    std::weak_ptr<HttpTask> weakTask = task;
    *readLoop = [=] {
        auto running = weakTask.lock();
        if (!running)
            return;
        running->read([=](HttpReadResult piece) {
            // An error, or a result that holds nothing (the end of the body), both end the loop
            // with the count received so far.
            if (!piece || !*piece) {
                done->set(received->size());
                return;
            }
            *received += **piece;
            // Cancelling at once stops the endless transfer; without it the loop would keep
            // reading forever.
            if (received->size() > 4096) {
                if (auto alive = weakTask.lock())
                    alive->cancel();
                done->set(received->size());
                return;
            }
            (*readLoop)();
        });
    };
    auto headSeen = std::make_shared<Outcome<int>>();
    // Reading begins only once the head has arrived. -1 stands for a failed head, so the status
    // check fails plainly instead of waiting.
    task->receiveResponse([=](std::expected<HttpResponse, HttpError> head) {
        headSeen->set(head ? head->statusCode : -1);
        if (head)
            (*readLoop)();
    });
    EXPECT_EQ(headSeen->waitFor(kEventBound), 200);
    auto total = done->waitFor(kEventBound);
    ASSERT_TRUE(total);
    EXPECT_GE(*total, 4097u);
    EXPECT_LT(*total, 4097u + HttpTaskChannel::kMaximumReadBytes);
    // Zero open connections on the server shows that the cancel closed the connection instead of
    // draining the endless body.
    EXPECT_TRUE(server.waitForOpenConnections(0, kEventBound));
    *readLoop = nullptr;
}

TEST_F(BeastHttpSessionTest, SlowConsumerPausesTheTransferAndStillGetsEveryByte) {
    // A 6 MiB body in a repeating alphabet pattern, so that a lost, repeated or reordered piece
    // shows up as a mismatch.
    std::string body(6 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    server.route("GET", "/big", text(body));
    auto http = session();
    auto result = fetch(*http, get(server.url("/big")));
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->body.size(), body.size());
    // Compared inside EXPECT_TRUE rather than EXPECT_EQ, so that a failure does not print two
    // six-megabyte strings.
    EXPECT_TRUE(result->body == body);
}

TEST_F(BeastHttpSessionTest, ChunkedBodyArrivesWhole) {
    // 10000 bytes in chunked encoding, sent in 1500-byte pieces: six full pieces and a last one of
    // 1000. The reassembled body must equal the original.
    TestResponse chunked = text(std::string(10000, 'c'));
    chunked.chunked = true;
    chunked.pieceSize = 1500;
    server.route("GET", "/chunked", chunked);
    auto http = session();
    auto result = fetch(*http, get(server.url("/chunked")));
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->body, std::string(10000, 'c'));
}

// The limit includes its own value: a body of exactly 65536 bytes is delivered, and one byte more
// fails with dataLengthExceedsMaximum.
TEST_F(BeastHttpSessionTest, OversizedResponseStopsAtTheLimit) {
    server.route("GET", "/exact", text(std::string(65536, 'e')));
    server.route("GET", "/over", text(std::string(65537, 'o')));
    auto http = session();
    HttpFetchOptions limited;
    limited.maximumBodyBytes = 65536;
    auto exact = fetch(*http, get(server.url("/exact")), limited);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->body.size(), 65536u);
    auto over = fetch(*http, get(server.url("/over")), limited);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code(), HttpErrorCode::dataLengthExceedsMaximum);
}

// expectedCode is an int, so that it compares with the code() of the error.
struct BrokenReplyCase {
    const char* name;
    TestResponse response;
    int expectedCode;
};

// Cases show up by name in test listings.
void PrintTo(const BrokenReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class BeastBrokenReplyTest : public BeastHttpSessionTest, public ::testing::WithParamInterface<BrokenReplyCase> {};

// Each fault must surface as an error in the urlLoading domain, with the code the case names.
TEST_P(BeastBrokenReplyTest, EndsWithATypedTransportError) {
    server.route("GET", "/broken", GetParam().response);
    auto http = session();
    auto request = get(server.url("/broken"));
    // The break is seen at once (tens of milliseconds); only a client that missed it waits for this cap, which leaves
    // the exchange room on a machine so loaded that its handshake alone takes a second.
    request.timeout = 10s;
    auto result = fetch(*http, request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain(), HttpErrorDomain::urlLoading);
    EXPECT_EQ(result.error().code(), GetParam().expectedCode) << result.error().what();
}

// A 10000-byte body of 'd'. closeAfterBodyBytes sets where a closeMidBody fault cuts the body off;
// the other faults leave it at 0.
TestResponse withFault(Fault fault, std::size_t after = 0) {
    TestResponse response = text(std::string(10000, 'd'));
    response.fault = fault;
    response.closeAfterBodyBytes = after;
    return response;
}

INSTANTIATE_TEST_SUITE_P(Faults, BeastBrokenReplyTest,
                         ::testing::Values(BrokenReplyCase{"DroppedBeforeHead", withFault(Fault::closeBeforeHead),
                                                           HttpErrorCode::networkConnectionLost},
                                           BrokenReplyCase{"DroppedAfterHead", withFault(Fault::closeAfterHead),
                                                           HttpErrorCode::networkConnectionLost},
                                           BrokenReplyCase{"DroppedMidBody", withFault(Fault::closeMidBody, 5000),
                                                           HttpErrorCode::networkConnectionLost}),
                         [](const auto& info) { return std::string(info.param.name); });

// A streaming reader must first receive the 5000 bytes sent before the drop, then the error. A
// clean end of body would leave failure unset, and the wait would then fail after kEventBound.
TEST_F(BeastHttpSessionTest, DroppedConnectionMidBodyIsReportedToAStreamingReaderAfterTheBytesThatArrived) {
    server.route("GET", "/broken", withFault(Fault::closeMidBody, 5000));
    auto http = session();
    auto task = http->startTask(get(server.url("/broken")), *queue);
    auto received = std::make_shared<std::string>();
    auto failure = std::make_shared<Outcome<HttpError>>();
    auto loop = std::make_shared<std::function<void()>>();
    *loop = [=, raw = task.get()] {
        raw->read([=](HttpReadResult piece) {
            if (!piece) {
                failure->set(piece.error());
                return;
            }
            if (!*piece)
                return;
            *received += **piece;
            (*loop)();
        });
    };
    (*loop)();
    auto error = failure->waitFor(kEventBound);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), HttpErrorCode::networkConnectionLost);
    EXPECT_EQ(*received, std::string(5000, 'd'));
    *loop = nullptr;
}

TEST_F(BeastHttpSessionTest, NothingListeningGivesCannotConnect) {
    auto http = session();
    // unusedLoopbackPort gives a loopback port that nothing listens on, so the connection is
    // refused and cannotConnectToHost is expected.
    auto result = fetch(*http, get("http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), HttpErrorCode::cannotConnectToHost) << result.error().what();
}

TEST_F(BeastHttpSessionTest, UnknownHostGivesADnsFailure) {
    auto http = session();
    // The reserved .invalid domain never resolves. The 900 ms timeout bounds how long the failed
    // lookup may take.
    auto request = get("https://orvane-test-host.invalid/");
    request.timeout = 900ms;
    auto result = fetch(*http, request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isDnsFailure()) << result.error().what();
}

// What one request ended with, and whether it went as far as a transaction and a lookup.
struct LookupAttempt {
    std::optional<HttpError> error; // none: answered
    std::size_t transactions = 0;
    bool lookedUp = false;
};

// Swaps in a virtual clock, so that the tests step a failure's age by exact seconds, and a failure
// memory shared with lookupFactory. The clock and the memory are declared before the factory that
// takes them, since members are built in that order.
class HostLookupSharingTest : public BeastHttpSessionTest {
protected:
    concurrency::VirtualTime lookupTime;
    // The memory forgets a failure after 60 seconds; the tests step 59 s, then 1 s more, to cross
    // that point.
    std::shared_ptr<linux_host::HostLookupFailures> failures = std::make_shared<linux_host::HostLookupFailures>(60s);
    linux_host::BeastHttpSessionFactory lookupFactory{lookupTime, failures};

    // None when the request or its metrics never came.
    std::optional<LookupAttempt> attempt(HttpSession& http, const std::string& url) {
        auto metrics = std::make_shared<Outcome<HttpTaskMetrics>>();
        HttpFetchOptions options;
        options.delegate.didFinishCollectingMetrics = [metrics](const HttpTaskMetrics& m) { metrics->set(m); };
        auto result = fetch(http, get(url), options);
        auto delivered = metrics->waitFor(kEventBound);
        if (!delivered)
            return std::nullopt;
        LookupAttempt attempt;
        if (!result)
            attempt.error = result.error();
        attempt.transactions = delivered->transactions.size();
        attempt.lookedUp = !delivered->transactions.empty() && delivered->transactions[0].domainLookupStart.has_value();
        return attempt;
    }
};

// A remembered failure must replay the first one exactly: domain, code and the whole description.
void expectSameError(const HttpError& actual, const HttpError& expected) {
    EXPECT_EQ(actual.domain(), expected.domain());
    EXPECT_EQ(actual.code(), expected.code());
    EXPECT_EQ(actual.description(), expected.description());
}

// A name that failed to resolve fails again at once, with the same error and without a lookup, until the failure is
// a minute old; then the session looks the name up again. The session's clock is virtual, the lookups are real.
TEST_F(HostLookupSharingTest, AFailedLookupIsRememberedForAMinute) {
    // A factory made with only the clock keeps a memory of its own, and the expiry checked below
    // is that memory's.
    linux_host::BeastHttpSessionFactory ownMemory{lookupTime};
    auto http = ownMemory.makeSession(trusted());
    const std::string url = "http://orvane-remembered-host.invalid:8080/health";
    auto first = attempt(*http, url);
    ASSERT_TRUE(first && first->error);
    EXPECT_TRUE(first->error->isDnsFailure()) << first->error->what();
    EXPECT_EQ(first->transactions, 1u);
    EXPECT_TRUE(first->lookedUp);

    // At 59 seconds the failure is still remembered: the same error comes back, and no transaction
    // is started.
    lookupTime.advance(59s);
    auto remembered = attempt(*http, url);
    ASSERT_TRUE(remembered && remembered->error);
    expectSameError(*remembered->error, *first->error);
    EXPECT_EQ(remembered->transactions, 0u);

    // At exactly 60 seconds the failure is forgotten, and the next request looks the name up again
    // for real.
    lookupTime.advance(1s);
    auto again = attempt(*http, url);
    ASSERT_TRUE(again && again->error);
    EXPECT_TRUE(again->error->isDnsFailure()) << again->error->what();
    EXPECT_EQ(again->transactions, 1u);
    EXPECT_TRUE(again->lookedUp);
}

struct SharedLookupCase {
    const char* name;
    // Both sessions come from one factory with a memory of its own (the application's case), or from two factories
    // (two network threads) given the same memory.
    bool twoFactories;
};

class SharedLookupFailureTest : public HostLookupSharingTest, public ::testing::WithParamInterface<SharedLookupCase> {};

// The application's sessions (relay, telemetry, account, probes) share one memory: a name that failed for one fails at
// once for the other, with the very same error and without a lookup of its own, until the failure is a minute old.
TEST_P(SharedLookupFailureTest, AFailureSeenByOneSessionIsReportedByAnotherWithoutALookup) {
    // Exactly one of the two optionals is filled. With one factory both sessions come from
    // ownMemory; with two factories they come from lookupFactory and otherFactory, both holding
    // the same failures object.
    std::optional<linux_host::BeastHttpSessionFactory> ownMemory;
    std::optional<linux_host::BeastHttpSessionFactory> otherFactory;
    if (GetParam().twoFactories)
        otherFactory.emplace(lookupTime, failures);
    else
        ownMemory.emplace(lookupTime);
    // relay from ownMemory or lookupFactory; telemetry from ownMemory or otherFactory.
    auto relay = (ownMemory ? *ownMemory : lookupFactory).makeSession(trusted());
    auto telemetry = (ownMemory ? *ownMemory : *otherFactory).makeSession(trusted());
    const std::string url = "http://orvane-shared-failure.invalid:8080/health";

    auto seen = attempt(*relay, url);
    ASSERT_TRUE(seen && seen->error);
    EXPECT_TRUE(seen->error->isDnsFailure()) << seen->error->what();
    EXPECT_TRUE(seen->lookedUp);

    lookupTime.advance(59s);
    auto reported = attempt(*telemetry, url);
    ASSERT_TRUE(reported && reported->error);
    expectSameError(*reported->error, *seen->error);
    EXPECT_EQ(reported->transactions, 0u);

    lookupTime.advance(1s);
    auto lookedUpAgain = attempt(*telemetry, url);
    ASSERT_TRUE(lookedUpAgain && lookedUpAgain->error);
    EXPECT_TRUE(lookedUpAgain->error->isDnsFailure()) << lookedUpAgain->error->what();
    EXPECT_EQ(lookedUpAgain->transactions, 1u);
    EXPECT_TRUE(lookedUpAgain->lookedUp);

    // The fresh failure is the relay's too.
    auto relayAgain = attempt(*relay, url);
    ASSERT_TRUE(relayAgain && relayAgain->error);
    expectSameError(*relayAgain->error, *lookedUpAgain->error);
    EXPECT_EQ(relayAgain->transactions, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SharedLookupFailureTest,
                         ::testing::Values(SharedLookupCase{"OfOneFactory", false},
                                           SharedLookupCase{"OfTwoFactoriesWithOneMemory", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A session rebuilt after a failure (on a network-path change) looks the name up for itself instead of taking over a
// failure from the network it replaces.
TEST_F(HostLookupSharingTest, ASessionMadeAfterAFailureLooksTheNameUpItself) {
    auto relay = lookupFactory.makeSession(trusted());
    const std::string url = "http://orvane-rebuilt-session.invalid:8080/health";
    auto seen = attempt(*relay, url);
    ASSERT_TRUE(seen && seen->error);
    EXPECT_TRUE(seen->lookedUp);

    auto rebuilt = lookupFactory.makeSession(trusted());
    auto own = attempt(*rebuilt, url);
    ASSERT_TRUE(own && own->error);
    EXPECT_TRUE(own->error->isDnsFailure()) << own->error->what();
    EXPECT_EQ(own->transactions, 1u);
    EXPECT_TRUE(own->lookedUp);
}

// A request that reaches the name's address clears its failure for every session: the network is back.
TEST_F(HostLookupSharingTest, ALookupThatSucceedsClearsTheFailureForEverySession) {
    LoopbackHttpServer plain;
    plain.route("GET", "/health", text("ok"));
    const std::string url = "http://localhost:" + std::to_string(plain.port()) + "/health";
    auto relay = lookupFactory.makeSession(trusted());
    // The failure is put into the shared memory at the current virtual time, although localhost
    // does resolve. The relay, made before the failure was recorded, must replay it.
    const auto failure = HttpError::urlLoading(HttpErrorCode::cannotFindHost, "Could not resolve host: localhost");
    failures->remember("localhost", failure, lookupTime.now());

    auto remembered = attempt(*relay, url);
    ASSERT_TRUE(remembered && remembered->error);
    expectSameError(*remembered->error, failure);
    EXPECT_EQ(remembered->transactions, 0u);
    // No request reached the server: the replayed failure stopped the relay before it connected.
    EXPECT_TRUE(plain.requests().empty());

    auto rebuilt = lookupFactory.makeSession(trusted());
    // A session made after the failure ignores it, resolves localhost and reaches the server. This
    // success clears the entry from the shared memory.
    auto reached = attempt(*rebuilt, url);
    ASSERT_TRUE(reached);
    EXPECT_FALSE(reached->error) << reached->error->what();

    // The relay succeeds too, with no time advanced, and makes its own transaction; two requests
    // in all have reached the server.
    auto relayAgain = attempt(*relay, url);
    ASSERT_TRUE(relayAgain);
    EXPECT_FALSE(relayAgain->error) << relayAgain->error->what();
    EXPECT_EQ(relayAgain->transactions, 1u);
    EXPECT_EQ(plain.requests().size(), 2u);
}

// otherAuthority means the server's certificate comes from an authority the session does not
// trust. options shapes the certificate the chosen authority issues.
struct CertificateCase {
    const char* name;
    bool otherAuthority;
    ServerCertificateOptions options;
    int expectedCode;
    // Reached as "localhost" rather than by its address: the name, not the address, must match.
    bool byName = false;
};

// Cases show up by name in test listings.
void PrintTo(const CertificateCase& c, std::ostream* out) {
    *out << c.name;
}

class BeastCertificateTest : public BeastHttpSessionTest, public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(BeastCertificateTest, UntrustworthyServerFailsTheHandshakeWithATlsError) {
    // The stranger authority is built for every case but used only where otherAuthority is set.
    TestCertificateAuthority stranger("Stranger CA");
    const auto& authorityToUse = GetParam().otherAuthority ? stranger : authority;
    LoopbackHttpServer suspicious{LoopbackHttpServerOptions{authorityToUse.issueServerCertificate(GetParam().options)}};
    suspicious.route("GET", "/", text("secret"));
    auto http = session();
    auto url = suspicious.url("/");
    if (GetParam().byName)
        url = "https://localhost:" + std::to_string(suspicious.port()) + "/";
    auto result = fetch(*http, get(url));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isTlsFailure()) << result.error().what();
    EXPECT_EQ(result.error().code(), GetParam().expectedCode) << result.error().what();
    // No request was recorded: the handshake failed before a single request byte was sent.
    EXPECT_TRUE(suspicious.requests().empty());
}

// Both bounds of the validity window lie in the past, so the certificate is expired.
ServerCertificateOptions expired() {
    ServerCertificateOptions options;
    options.validFrom = -48h;
    options.validUntil = -24h;
    return options;
}

ServerCertificateOptions forAnotherHost() {
    ServerCertificateOptions options;
    options.dnsNames = {"elsewhere.example"};
    options.ipAddresses = {"10.1.2.3"};
    return options;
}

// WrongAddress reaches the server by its IP address and WrongHostName by "localhost", with the
// same certificate. Both must fail as serverCertificateUntrusted.
INSTANTIATE_TEST_SUITE_P(
    Certificates, BeastCertificateTest,
    ::testing::Values(
        CertificateCase{"UnknownAuthority", true, {}, HttpErrorCode::serverCertificateHasUnknownRoot},
        CertificateCase{"Expired", false, expired(), HttpErrorCode::serverCertificateHasBadDate},
        CertificateCase{"WrongAddress", false, forAnotherHost(), HttpErrorCode::serverCertificateUntrusted},
        CertificateCase{"WrongHostName", false, forAnotherHost(), HttpErrorCode::serverCertificateUntrusted, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty url in the request means the test fills in the server's root URL, so that header and
// method cases fail on their own fault. code is an int, so both HttpErrorCode and
// HttpRequestErrorCode constants fit.
struct BadRequestCase {
    const char* name;
    HttpRequest request;
    HttpErrorDomain domain;
    int code;
};

// Cases show up by name in test listings.
void PrintTo(const BadRequestCase& c, std::ostream* out) {
    *out << c.name;
}

class BeastBadRequestTest : public BeastHttpSessionTest, public ::testing::WithParamInterface<BadRequestCase> {};

TEST_P(BeastBadRequestTest, IsRefusedBeforeAnythingIsSent) {
    server.route("GET", "/", text("should not be reached"));
    auto http = session();
    HttpRequest request = GetParam().request;
    if (request.url.empty())
        request.url = server.url("/");
    auto result = fetch(*http, request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain(), GetParam().domain);
    EXPECT_EQ(result.error().code(), GetParam().code) << result.error().what();
    // No connection was opened: the request is checked before the session touches the network.
    EXPECT_EQ(server.connectionCount(), 0u);
}

HttpRequest withUrl(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest withHeader(std::string name, std::string value) {
    HttpRequest request;
    request.headers.add(std::move(name), std::move(value));
    return request;
}

HttpRequest withMethod(std::string method) {
    HttpRequest request;
    request.method = std::move(method);
    return request;
}

// The declared length is 10, but the body holds 16 bytes. The mismatch is refused as an invalid
// header value rather than sent.
HttpRequest withWrongContentLength() {
    HttpRequest request;
    request.method = "POST";
    request.headers.set("Content-Length", "10");
    request.body = std::string("0123456789ABCDEF");
    return request;
}

// The file lies in a directory that does not exist. The failure is fileDoesNotExist in the
// urlLoading domain, not a request error.
HttpRequest withMissingFile() {
    HttpRequest request;
    request.method = "POST";
    request.body = HttpFileBody{"/nonexistent/orvane/upload.bin"};
    return request;
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, BeastBadRequestTest,
    ::testing::Values(
        BadRequestCase{"NotAUrl", withUrl("not a url"), HttpErrorDomain::urlLoading, HttpErrorCode::badUrl},
        BadRequestCase{"NoHost", withUrl("https:///path"), HttpErrorDomain::urlLoading, HttpErrorCode::badUrl},
        BadRequestCase{"SpaceInPath", withUrl("https://127.0.0.1/a b"), HttpErrorDomain::urlLoading,
                       HttpErrorCode::badUrl},
        BadRequestCase{"PortOutOfRange", withUrl("https://127.0.0.1:70000/"), HttpErrorDomain::urlLoading,
                       HttpErrorCode::badUrl},
        BadRequestCase{"FtpScheme", withUrl("ftp://127.0.0.1/file"), HttpErrorDomain::urlLoading,
                       HttpErrorCode::unsupportedUrl},
        BadRequestCase{"HeaderValueWithLineFeed", withHeader("X-Note", "a\nInjected: yes"), HttpErrorDomain::request,
                       HttpRequestErrorCode::invalidHeaderValue},
        BadRequestCase{"HeaderValueWithCarriageReturn", withHeader("Authorization", "Bearer x\r\n"),
                       HttpErrorDomain::request, HttpRequestErrorCode::invalidHeaderValue},
        BadRequestCase{"HeaderNameWithColon", withHeader("X:Y", "1"), HttpErrorDomain::request,
                       HttpRequestErrorCode::invalidHeaderName},
        BadRequestCase{"MethodWithSpace", withMethod("GET /x"), HttpErrorDomain::request,
                       HttpRequestErrorCode::invalidMethod},
        BadRequestCase{"ContentLengthDisagreesWithTheBody", withWrongContentLength(), HttpErrorDomain::request,
                       HttpRequestErrorCode::invalidHeaderValue},
        BadRequestCase{"MissingUploadFile", withMissingFile(), HttpErrorDomain::urlLoading,
                       HttpErrorCode::fileDoesNotExist}),
    [](const auto& info) { return std::string(info.param.name); });

// The body "moved" lets a test tell whether it got the 3xx answer itself or its target's answer.
// Location is appended after the content type from text().
TestResponse redirectTo(std::string location, int status = 302) {
    TestResponse response = text("moved");
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

// A 303 from a GET is followed as a GET to the new URL, query and all. response.url reports the
// URL where the exchange ended, and the second hop reuses the same-origin connection.
TEST_F(BeastHttpSessionTest, FollowedRedirectRecordsBothHops) {
    server.route("GET", "/old", redirectTo("/new?from=old", 303));
    server.route("GET", "/new", text("arrived"));
    auto http = session();
    auto metrics = std::make_shared<Outcome<HttpTaskMetrics>>();
    HttpFetchOptions options;
    options.delegate.didFinishCollectingMetrics = [metrics](const HttpTaskMetrics& m) { metrics->set(m); };
    auto result = fetch(*http, get(server.url("/old")), options);
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->body, "arrived");
    EXPECT_EQ(result->response.url, server.url("/new?from=old"));
    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].method, "GET");
    auto delivered = metrics->waitFor(kEventBound);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->redirectCount, 1);
    ASSERT_EQ(delivered->transactions.size(), 2u);
    EXPECT_EQ(delivered->transactions[0].statusCode, 303);
    EXPECT_EQ(delivered->transactions[1].statusCode, 200);
    EXPECT_TRUE(delivered->transactions[1].reusedConnection);
}

// 301, 302 and 303 would have the POST go on as a GET, which answers for a POST that never happened there: the
// redirection itself is the answer. 307 and 308 repeat the POST, body and all.
TEST_F(BeastHttpSessionTest, APostFollowsOnly307And308AndIsNeverTurnedIntoAGet) {
    // A new server for each status, so that the recorded requests of one status never mix with
    // another's. SCOPED_TRACE labels any failure with its status.
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        LoopbackHttpServer moving{LoopbackHttpServerOptions{authority.issueServerCertificate()}};
        moving.route("POST", "/old", redirectTo("/new", status));
        moving.route("POST", "/new", text("posted"));
        moving.route("GET", "/new", text("fetched"));
        auto http = session();
        auto request = get(moving.url("/old"));
        request.method = "POST";
        request.body = std::string("payload");
        request.headers.set("Content-Type", "text/plain");
        auto result = fetch(*http, request);
        ASSERT_TRUE(result) << result.error().what();
        const auto recorded = moving.requests();
        // 307 and 308 must repeat the POST with its body, giving two recorded requests. 301, 302
        // and 303 must deliver the redirection with its "moved" body after a single request.
        if (status == 307 || status == 308) {
            EXPECT_EQ(result->body, "posted");
            ASSERT_EQ(recorded.size(), 2u);
            EXPECT_EQ(recorded[1].method, "POST");
            EXPECT_EQ(recorded[1].body, "payload");
        } else {
            EXPECT_EQ(result->response.statusCode, status);
            EXPECT_EQ(result->body, "moved");
            EXPECT_EQ(recorded.size(), 1u);
        }
    }
}

// With the refuse policy, the 302 comes back as the result, Location header and body included, and
// /new is never asked for.
TEST_F(BeastHttpSessionTest, RefusedRedirectDeliversThe3xxResponseItself) {
    server.route("GET", "/old", redirectTo("/new"));
    server.route("GET", "/new", text("should not be fetched"));
    auto http = session();
    auto request = get(server.url("/old"));
    request.redirectPolicy = HttpRedirectPolicy::refuse;
    auto result = fetch(*http, request);
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->response.statusCode, 302);
    EXPECT_EQ(result->response.headers.get("Location"), "/new");
    EXPECT_EQ(result->body, "moved");
    EXPECT_EQ(server.requests().size(), 1u);
}

// With the ask policy, the delegate sees the redirection and approves the proposed request
// unchanged. A 307 keeps the PUT and its body, so the target echoes "got data".
TEST_F(BeastHttpSessionTest, AskedRedirectSeesTheOriginalAndTheProposedRequest) {
    server.route("PUT", "/old", redirectTo("/new", 307));
    server.route("PUT", "/new", TestRouteHandler([](const RecordedRequest& r) { return text("got " + r.body); }));
    auto http = session();
    auto seen = std::make_shared<Outcome<HttpRedirect>>();
    HttpFetchOptions options;
    options.delegate.willPerformRedirection = [seen](const HttpRedirect& redirect, HttpRedirectDecision decide) {
        seen->set(redirect);
        decide(redirect.proposedRequest);
    };
    auto request = get(server.url("/old"));
    request.method = "PUT";
    request.body = std::string("data");
    request.redirectPolicy = HttpRedirectPolicy::ask;
    auto result = fetch(*http, request, options);
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->body, "got data");
    // A zero wait: the delegate ran before the fetch could finish, so its value is already in
    // hand.
    auto redirect = seen->waitFor(0ms);
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->originalRequest.url, server.url("/old"));
    EXPECT_EQ(redirect->response.statusCode, 307);
    EXPECT_EQ(redirect->proposedRequest.url, server.url("/new"));
    EXPECT_EQ(redirect->proposedRequest.method, "PUT");
}

TEST_F(BeastHttpSessionTest, AskedRedirectAnsweredWithNothingDeliversThe3xx) {
    server.route("GET", "/old", redirectTo("/new"));
    auto http = session();
    HttpFetchOptions options;
    // Answering with nothing declines the redirection, and the 302 with its body becomes the
    // result.
    options.delegate.willPerformRedirection = [](const HttpRedirect&, HttpRedirectDecision decide) {
        decide(std::nullopt);
    };
    auto request = get(server.url("/old"));
    request.redirectPolicy = HttpRedirectPolicy::ask;
    auto result = fetch(*http, request, options);
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->response.statusCode, 302);
    EXPECT_EQ(result->body, "moved");
}

TEST_F(BeastHttpSessionTest, RedirectDecisionDroppedWithoutAnswerCountsAsRefusal) {
    server.route("GET", "/old", redirectTo("/new"));
    auto http = session();
    HttpFetchOptions options;
    // The delegate drops the decision without calling it. Dropping must count as a refusal;
    // otherwise the fetch would wait out the 30-second request timeout and fail.
    options.delegate.willPerformRedirection = [](const HttpRedirect&, HttpRedirectDecision) {};
    auto request = get(server.url("/old"));
    request.redirectPolicy = HttpRedirectPolicy::ask;
    auto result = fetch(*http, request, options);
    ASSERT_TRUE(result) << result.error().what();
    EXPECT_EQ(result->response.statusCode, 302);
}

// Every credential, the standard ones and those the request names (an API key under a provider's own header name),
// stays with its origin; the rest of the request goes on. The servers are Python's own.
TEST_F(BeastHttpSessionTest, RedirectToAnotherOriginDropsEveryCredentialHeaderAndKeepsTheRest) {
    // A backend started without a target redirects to its own /landed. That serves both as the
    // other origin's landing and as the same-origin case.
    auto landing = PythonRedirectingBackend::start(authority, 307);
    ASSERT_TRUE(landing) << landing.error();
    for (const bool sameOrigin : {false, true}) {
        SCOPED_TRACE(sameOrigin ? "same origin" : "another origin");
        auto moving = sameOrigin ? PythonRedirectingBackend::start(authority, 307)
                                 : PythonRedirectingBackend::start(authority, 307, (*landing)->url("/landed"));
        ASSERT_TRUE(moving) << moving.error();
        auto http = session();
        auto request = get((*moving)->url("/upload"));
        request.method = "POST";
        request.body = std::string("audio");
        request.headers = {{"Authorization", "Bearer secret-token"},
                           {"Cookie", "session=1"},
                           {"Proxy-Authorization", "Basic cHJveHk="},
                           {"xi-api-key", "sk-secret"},
                           {"X-Custom-Key", "sk-other"},
                           {"X-Request-ID", "R1"}};
        // The named credentials differ in letter case from the headers actually sent, so the names
        // must match without regard to case.
        request.credentialHeaders = {"XI-API-KEY", "x-custom-key"};
        auto result = fetch(*http, request);
        ASSERT_TRUE(result) << result.error().what() << (*moving)->errors();
        EXPECT_EQ(result->response.statusCode, 201);
        const auto arrived = (sameOrigin ? *moving : *landing)->requests();
        ASSERT_FALSE(arrived.empty());
        const auto& landed = arrived.back();
        EXPECT_EQ(landed.path, "/landed");
        EXPECT_EQ(landed.body, "audio");
        // The ordinary header must arrive exactly once on either origin: not dropped, not
        // duplicated.
        EXPECT_EQ(landed.headers.count("x-request-id"), 1u);
        // All five credentials arrive on the same origin, and none on another. The standard names
        // and the request's own names are treated alike.
        for (const char* credential : {"authorization", "cookie", "proxy-authorization", "xi-api-key", "x-custom-key"})
            EXPECT_EQ(landed.headers.count(credential), sameOrigin ? 1u : 0u) << credential;
    }
}

// Plain http would carry the request, its credentials and its body in the clear at the word of whoever answered:
// no policy follows it, and such a redirection is not even asked about.
TEST_F(BeastHttpSessionTest, RedirectFromHttpsToPlainHttpIsNeverFollowed) {
    // Routes for both GET and POST, so that any followed redirection would be recorded, whatever
    // the method.
    LoopbackHttpServer plain;
    plain.route("GET", "/landed", text("in the clear"));
    plain.route("POST", "/landed", text("in the clear"));
    auto moving = PythonRedirectingBackend::start(authority, 307, plain.url("/landed"));
    ASSERT_TRUE(moving) << moving.error();
    // GET followed, POST followed and POST asked. The delegate approves anything it is shown, so a
    // count of zero proves it was never consulted.
    for (const auto& [method, policy] :
         {std::pair{"GET", HttpRedirectPolicy::follow}, std::pair{"POST", HttpRedirectPolicy::follow},
          std::pair{"POST", HttpRedirectPolicy::ask}}) {
        SCOPED_TRACE(std::string(method) + (policy == HttpRedirectPolicy::ask ? " asked" : " followed"));
        auto http = session();
        auto asked = std::make_shared<std::atomic<int>>(0);
        HttpFetchOptions options;
        options.delegate.willPerformRedirection = [asked](const HttpRedirect& redirect, HttpRedirectDecision decide) {
            ++*asked;
            decide(redirect.proposedRequest);
        };
        auto request = get((*moving)->url("/upload"));
        request.method = method;
        if (request.method == "POST")
            request.body = std::string("audio");
        request.headers.set("Authorization", "Bearer secret-token");
        request.redirectPolicy = policy;
        auto result = fetch(*http, request, options);
        ASSERT_TRUE(result) << result.error().what();
        EXPECT_EQ(result->response.statusCode, 307);
        EXPECT_EQ(result->body, "moved");
        EXPECT_EQ(*asked, 0);
    }
    // Across all three requests, not one reached the plain server.
    EXPECT_TRUE(plain.requests().empty());
}

// A delegate that answers with a request of its own is held to the same rules: not to plain http, and no credentials
// to another origin.
TEST_F(BeastHttpSessionTest, ADelegatesOwnAnswerCannotStepDownToHttpNorCarryCredentialsAway) {
    LoopbackHttpServer plain;
    plain.route("POST", "/landed", text("in the clear"));
    auto landing = PythonRedirectingBackend::start(authority, 307);
    ASSERT_TRUE(landing) << landing.error();
    auto moving = PythonRedirectingBackend::start(authority, 307, (*landing)->url("/elsewhere"));
    ASSERT_TRUE(moving) << moving.error();
    // Two answers: a plain-http URL, which must be refused so that the 307 is delivered, and a URL
    // on another https origin, which is followed but must arrive without either credential.
    for (const std::string& answered : {plain.url("/landed"), (*landing)->url("/landed")}) {
        SCOPED_TRACE(answered);
        auto http = session();
        HttpFetchOptions options;
        options.delegate.willPerformRedirection = [answered](const HttpRedirect& redirect,
                                                             HttpRedirectDecision decide) {
            auto next = redirect.originalRequest; // credentials and all
            next.url = answered;
            decide(next);
        };
        auto request = get((*moving)->url("/upload"));
        request.method = "POST";
        request.body = std::string("audio");
        request.headers = {{"Authorization", "Bearer secret-token"}, {"xi-api-key", "sk-secret"}};
        request.credentialHeaders = {"xi-api-key"};
        request.redirectPolicy = HttpRedirectPolicy::ask;
        auto result = fetch(*http, request, options);
        ASSERT_TRUE(result) << result.error().what();
        if (answered.starts_with("http:")) {
            EXPECT_EQ(result->response.statusCode, 307);
            EXPECT_TRUE(plain.requests().empty());
            continue;
        }
        EXPECT_EQ(result->response.statusCode, 201);
        const auto arrived = (*landing)->requests();
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0].headers.count("authorization"), 0u);
        EXPECT_EQ(arrived[0].headers.count("xi-api-key"), 0u);
        EXPECT_EQ(arrived[0].body, "audio");
    }
}

// nghttpd from Debian speaks HTTP/2 only: it agrees on no protocol when offered HTTP/1.1 alone and closes the
// connection on an HTTP/1.1 request. That is a server we cannot speak to, said in so many words, not a lost connection.
TEST_F(BeastHttpSessionTest, AnHttp2OnlyServerFailsSayingItSpeaksOnlyHttp2) {
    // The identity comes from the fixture's authority, so the TLS handshake succeeds. The failure
    // then comes from the protocol, not from the certificate.
    const auto identity = authority.issueServerCertificate();
    auto nghttpd =
        LoopbackDaemon::start("nghttpd", {"-a", "127.0.0.1", "{port}", "{folder}/key.pem", "{folder}/certificate.pem"},
                              [&identity](const std::filesystem::path& folder, std::uint16_t) {
                                  writeFile(folder / "key.pem", identity.privateKeyPem);
                                  writeFile(folder / "certificate.pem", identity.certificatePem);
                              });
    ASSERT_TRUE(nghttpd) << nghttpd.error();
    auto result = fetch(*session(), get("https://127.0.0.1:" + std::to_string((*nghttpd)->port()) + "/"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), HttpErrorCode::badServerResponse) << result.error().what();
    // The description must name HTTP/2, so that the failure says what the server speaks instead of
    // passing for an ordinary bad response.
    EXPECT_NE(result.error().description().find("HTTP/2"), std::string::npos) << result.error().what();
}

TEST_F(BeastHttpSessionTest, EndlessRedirectLoopEndsWithTooManyRedirects) {
    // The route redirects to itself, so only the session's limit on redirections can end the
    // exchange.
    server.route("GET", "/loop", redirectTo("/loop"));
    auto http = session();
    auto result = fetch(*http, get(server.url("/loop")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), HttpErrorCode::httpTooManyRedirects);
}

TEST_F(BeastHttpSessionTest, OneConnectionPerHostSerialisesConcurrentRequests) {
    TestResponse slow = text("slow");
    slow.headDelay = 50ms;
    server.route("GET", "/slow", slow);
    auto configuration = trusted();
    // With one connection allowed per host, the second of two concurrent requests must wait for
    // the first one's connection instead of opening its own.
    configuration.maximumConnectionsPerHost = 1;
    auto http = factory.makeSession(configuration);
    auto first = std::make_shared<Outcome<FetchOutcome>>();
    auto second = std::make_shared<Outcome<FetchOutcome>>();
    auto a = fetchHttp(*http, get(server.url("/slow")), *queue, {}, [first](FetchOutcome r) { first->set(r); });
    auto b = fetchHttp(*http, get(server.url("/slow")), *queue, {}, [second](FetchOutcome r) { second->set(r); });
    // value_or turns a wait that ran out (no outcome at all) into a failed outcome, so the
    // assertion fails plainly instead of reading an empty optional.
    ASSERT_TRUE(first->waitFor(kEventBound).value_or(std::unexpected(HttpError::cancelledError())));
    ASSERT_TRUE(second->waitFor(kEventBound).value_or(std::unexpected(HttpError::cancelledError())));
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(BeastHttpSessionTest, FinishTasksAndInvalidateLetsRunningTasksCompleteAndRefusesNewOnes) {
    TestResponse slow = text("late");
    slow.headDelay = 100ms;
    server.route("GET", "/slow", slow);
    auto http = session();
    auto running = std::make_shared<Outcome<FetchOutcome>>();
    // The task is kept in a local, because dropping a task cancels its transfer, as a later test
    // shows.
    auto task = fetchHttp(*http, get(server.url("/slow")), *queue, {}, [running](FetchOutcome r) { running->set(r); });
    // The session counts as invalidated at once. A new fetch is refused with sessionInvalidated,
    // while the running request still finishes with its body.
    http->finishTasksAndInvalidate();
    EXPECT_TRUE(http->isInvalidated());
    auto refused = fetch(*http, get(server.url("/slow")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), HttpRequestErrorCode::sessionInvalidated);
    auto finished = running->waitFor(kEventBound);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(*finished);
    EXPECT_EQ((*finished)->body, "late");
}

TEST_F(BeastHttpSessionTest, InvalidateAndCancelEndsRunningTasksAsCancelled) {
    TestResponse silent;
    silent.fault = Fault::neverAnswer;
    server.route("GET", "/silent", silent);
    auto http = session();
    auto running = std::make_shared<Outcome<FetchOutcome>>();
    auto task =
        fetchHttp(*http, get(server.url("/silent")), *queue, {}, [running](FetchOutcome r) { running->set(r); });
    // Waiting until the server holds the request ensures that the cancel hits an exchange in
    // flight rather than one not yet started.
    ASSERT_TRUE(server.waitForRequests(1, kEventBound));
    http->invalidateAndCancel();
    auto finished = running->waitFor(kEventBound);
    ASSERT_TRUE(finished);
    ASSERT_FALSE(*finished);
    EXPECT_TRUE(finished->error().isCancelled());
}

TEST_F(BeastHttpSessionTest, DroppingTheTaskCancelsTheTransfer) {
    TestResponse silent;
    silent.fault = Fault::neverAnswer;
    server.route("GET", "/silent", silent);
    auto http = session();
    {
        auto task = http->startTask(get(server.url("/silent")), *queue);
        ASSERT_TRUE(server.waitForRequests(1, kEventBound));
    }
    EXPECT_TRUE(server.waitForOpenConnections(0, kEventBound));
}

// The body in a zlib stream with these window bits: 15 + 16 for gzip, 15 for deflate as the standard wraps it, -15
// for the raw deflate some servers send.
std::string compressed(const std::string& plain, int windowBits) {
    // A zero-initialised z_stream leaves the allocator fields null, so zlib uses its own. Memory
    // level 8 and the default strategy are zlib's ordinary choices.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the largest output the input can produce, so a single deflate call with
    // Z_FINISH must reach Z_STREAM_END.
    std::string out(deflateBound(&stream, plain.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cut down to the bytes that were actually written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The name labels the case, contentEncoding is the header value sent, and windowBits picks the
// wrapper that compressed() writes. truncated keeps only the first half of the compressed bytes.
struct EncodedBodyCase {
    const char* name;
    const char* contentEncoding;
    int windowBits;
    bool truncated = false;
};

// Cases show up by name in test listings.
void PrintTo(const EncodedBodyCase& c, std::ostream* out) {
    *out << c.name;
}

class BeastEncodedBodyTest : public BeastHttpSessionTest, public ::testing::WithParamInterface<EncodedBodyCase> {};

// A body larger than the channel's high-water mark once decoded, so that it is decoded while the transfer pauses and
// resumes, arriving in chunks.
TEST_P(BeastEncodedBodyTest, IsDecodedPieceByPiece) {
    std::string plain;
    // At least 3 << 20 = 3145728 bytes of numbered text lines, so that any lost or repeated piece
    // breaks the comparison.
    for (int line = 0; plain.size() < (3u << 20); ++line)
        plain += "line " + std::to_string(line) + " of the transcript\n";
    auto wire = compressed(plain, GetParam().windowBits);
    if (GetParam().truncated)
        wire.resize(wire.size() / 2);
    TestResponse response = text(wire);
    response.headers.emplace_back("Content-Encoding", GetParam().contentEncoding);
    response.chunked = true;
    // The compressed bytes go out chunked, in 16 KiB pieces.
    response.pieceSize = 16 * 1024;
    server.route("GET", "/encoded", response);
    auto http = session();
    auto metrics = std::make_shared<Outcome<HttpTaskMetrics>>();
    HttpFetchOptions options;
    options.delegate.didFinishCollectingMetrics = [metrics](const HttpTaskMetrics& m) { metrics->set(m); };
    auto result = fetch(*http, get(server.url("/encoded")), options);
    // The session must offer exactly "gzip, deflate", whichever coding the server then uses.
    EXPECT_EQ(server.requests().at(0).headers.get("Accept-Encoding"), "gzip, deflate");
    if (GetParam().truncated) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), HttpErrorCode::cannotDecodeContentData) << result.error().what();
        return;
    }
    ASSERT_TRUE(result) << result.error().what();
    // The comparison sits inside EXPECT_TRUE, so that a failure does not print three megabytes
    // twice.
    EXPECT_TRUE(result->body == plain);
    auto delivered = metrics->waitFor(kEventBound);
    ASSERT_TRUE(delivered);
    // The body is counted as it came over the wire.
    EXPECT_EQ(delivered->transactions.at(0).responseBodyBytesReceived, static_cast<std::int64_t>(wire.size()));
}

INSTANTIATE_TEST_SUITE_P(Codings, BeastEncodedBodyTest,
                         ::testing::Values(EncodedBodyCase{"Gzip", "gzip", 15 + 16},
                                           EncodedBodyCase{"Deflate", "deflate", 15},
                                           EncodedBodyCase{"RawDeflate", "deflate", -15},
                                           EncodedBodyCase{"TruncatedGzip", "gzip", 15 + 16, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fetch that names no limit still has one, and a small gzip body that inflates far beyond it stops there.
TEST_F(BeastHttpSessionTest, AFetchWithoutALimitStopsAnInflatingBodyAtTheDefaultLimit) {
    // Four times the default limit in zero bytes, which compress to almost nothing. The assertion
    // that the wire is under a sixteenth of the limit shows that only the decoded size can trip
    // it.
    const std::string plain(4 * kDefaultHttpFetchBodyLimit, '\0');
    const auto wire = compressed(plain, 15 + 16);
    ASSERT_LT(wire.size(), kDefaultHttpFetchBodyLimit / 16);
    TestResponse response = text(wire);
    response.headers.emplace_back("Content-Encoding", "gzip");
    server.route("GET", "/bomb", response);
    auto result = fetch(*session(), get(server.url("/bomb")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), HttpErrorCode::dataLengthExceedsMaximum) << result.error().what();
}

// More concurrent requests than the cap share the capped number of connections, which are then kept for the next.
TEST_F(BeastHttpSessionTest, ConcurrentRequestsNeverOpenMoreConnectionsThanTheCapAndReuseThem) {
    TestResponse slow = text("slow");
    slow.headDelay = 40ms;
    server.route("GET", "/slow", slow);
    auto configuration = trusted();
    // Five concurrent requests, each with a 40 ms head delay, against a cap of two. The server
    // must see exactly two connections, and a later fetch must reuse one of them.
    configuration.maximumConnectionsPerHost = 2;
    auto http = factory.makeSession(configuration);
    std::vector<std::shared_ptr<Outcome<FetchOutcome>>> outcomes;
    // The tasks are kept so that none is dropped, and so cancelled, before its outcome arrives.
    std::vector<std::shared_ptr<HttpTask>> tasks;
    for (int i = 0; i < 5; ++i) {
        auto outcome = std::make_shared<Outcome<FetchOutcome>>();
        outcomes.push_back(outcome);
        tasks.push_back(fetchHttp(*http, get(server.url("/slow")), *queue, {},
                                  [outcome](FetchOutcome r) { outcome->set(std::move(r)); }));
    }
    for (auto& outcome : outcomes) {
        auto result = outcome->waitFor(kEventBound);
        ASSERT_TRUE(result && *result);
    }
    EXPECT_EQ(server.connectionCount(), 2u);
    auto metrics = std::make_shared<Outcome<HttpTaskMetrics>>();
    HttpFetchOptions options;
    options.delegate.didFinishCollectingMetrics = [metrics](const HttpTaskMetrics& m) { metrics->set(m); };
    ASSERT_TRUE(fetch(*http, get(server.url("/slow")), options));
    auto delivered = metrics->waitFor(kEventBound);
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(delivered->transactions.at(0).reusedConnection);
    EXPECT_EQ(server.connectionCount(), 2u);
}

struct ClosedConnectionCase {
    const char* name;
    const char* method;
    // The server closes the connection after its first answer (it is idle when the next request comes), or it
    // reads the next request and drops the connection without answering.
    bool closedWhileIdle;
    // answered says whether the second fetch must succeed. requestsSeen is how many times the
    // second request reached the server: twice when it was sent again.
    bool answered;
    std::size_t requestsSeen; // of the second request
};

// Cases show up by name in test listings.
void PrintTo(const ClosedConnectionCase& c, std::ostream* out) {
    *out << c.name;
}

class BeastClosedConnectionTest : public BeastHttpSessionTest,
                                  public ::testing::WithParamInterface<ClosedConnectionCase> {};

// A server may close a kept-alive connection at any time. One found closed is not used; a request whose reused
// connection breaks before any byte of the answer is sent again on a new connection only when the server cannot have
// acted on it: an idempotent method. A POST the server may have received ends with the loss instead.
TEST_P(BeastClosedConnectionTest, IsReplacedAndOnlyASafeRequestIsSentAgain) {
    TestResponse first = text("first");
    first.readRequestBody = !GetParam().closedWhileIdle; // the server then closes after its answer, unannounced
    server.route("GET", "/first", first);
    // In the dropped cases the handler faults only on the first connection, numbered 1. A request
    // sent again on a new connection is therefore answered.
    const bool dropOnFirstConnection = !GetParam().closedWhileIdle;
    server.route(GetParam().method, "/second", TestRouteHandler([dropOnFirstConnection](const RecordedRequest& r) {
                     TestResponse response = text("second");
                     if (dropOnFirstConnection && r.connection == 1)
                         response.fault = Fault::closeBeforeHead;
                     return response;
                 }));
    auto http = session();
    ASSERT_TRUE(fetch(*http, get(server.url("/first"))));
    // In the idle cases the test waits until the server has closed the connection, so that the
    // session finds its pooled connection already closed before sending.
    if (GetParam().closedWhileIdle) {
        ASSERT_TRUE(server.waitForOpenConnections(0, kEventBound));
    }
    auto request = get(server.url("/second"));
    request.method = GetParam().method;
    if (request.method != "GET")
        request.body = std::string("payload");
    auto result = fetch(*http, request);
    if (GetParam().answered) {
        ASSERT_TRUE(result) << result.error().what();
        EXPECT_EQ(result->body, "second");
        EXPECT_EQ(server.connectionCount(), 2u);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), HttpErrorCode::networkConnectionLost) << result.error().what();
    }
    // Counts arrivals of /second. The idle cases see 1, because nothing was sent on the closed
    // connection. Dropped GET and PUT see 2, because they were sent again. A dropped POST sees 1,
    // because it was not.
    std::size_t seen = 0;
    for (const auto& recorded : server.requests())
        seen += recorded.path == "/second" ? 1 : 0;
    EXPECT_EQ(seen, GetParam().requestsSeen);
}

// GET and PUT are sent again after a drop; POST is sent again only when the closed connection was
// found before sending.
INSTANTIATE_TEST_SUITE_P(Closes, BeastClosedConnectionTest,
                         ::testing::Values(ClosedConnectionCase{"IdleThenGet", "GET", true, true, 1},
                                           ClosedConnectionCase{"IdleThenPost", "POST", true, true, 1},
                                           ClosedConnectionCase{"DroppedGetIsSentAgain", "GET", false, true, 2},
                                           ClosedConnectionCase{"DroppedPutIsSentAgain", "PUT", false, true, 2},
                                           ClosedConnectionCase{"DroppedPostIsNot", "POST", false, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
