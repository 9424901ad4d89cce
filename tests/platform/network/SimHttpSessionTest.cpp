/*
 * Checks the simulated HTTP session, which answers requests from replies scripted on a
 * SimHttpNetwork and runs on virtual time. The fixture's factory makes sessions on that network,
 * and fetchHttp runs each request with completions on the virtual clock's main executor. Nothing
 * happens until a test advances or drains the clock, so tests can assert both before and at the
 * exact virtual instant of an event. Some tests use fetchHttp and a shared result slot; others
 * read the body piece by piece through a task's read callback.
 */
#include "platform/sim/SimHttpSession.h"

#include "concurrency/VirtualTime.h"
#include "platform/network/HttpFetch.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::platform::sim;
using namespace std::chrono_literals;

namespace {

using FetchResult = std::expected<HttpDataResponse, HttpError>;

// Members are initialised in declaration order. The factory is bound to the network and the
// session is made from the factory, so this order must be kept.
class SimHttpSessionTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    SimHttpNetwork network;
    SimHttpSessionFactory factory{network};
    std::shared_ptr<HttpSession> session = factory.makeSession({});

    // The result lives behind a shared pointer so the completion callback and the test share it;
    // it stays empty until the fetch completes.
    struct Pending {
        std::shared_ptr<HttpTask> task;
        std::shared_ptr<std::optional<FetchResult>> result = std::make_shared<std::optional<FetchResult>>();
    };

    // A null session means the fixture's session. Completion runs on time.main(), so it only fires
    // while the virtual clock is advanced or drained.
    Pending start(HttpRequest request, HttpFetchOptions options = {}, HttpSession* on = nullptr) {
        Pending pending;
        auto slot = pending.result;
        pending.task = fetchHttp(on ? *on : *session, std::move(request), time.main(), std::move(options),
                                 [slot](FetchResult r) { *slot = std::move(r); });
        return pending;
    }

    // Only the URL is set; tests that need another method or a body set them afterwards.
    static HttpRequest get(std::string url) {
        HttpRequest request;
        request.url = std::move(url);
        return request;
    }
};

SimHttpReply reply(std::string body, int status = 200) {
    SimHttpReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// With a 300 ms head delay the reply is still absent at 299 ms and present after exactly one more
// millisecond.
TEST_F(SimHttpSessionTest, ReplyArrivesWhenItsVirtualDelayHasPassed) {
    auto slow = reply("late");
    slow.headDelay = 300ms;
    network.route("GET", "/health", slow);
    auto pending = start(get("https://relay.test/health"));
    time.advance(299ms);
    EXPECT_FALSE(pending.result->has_value());
    time.advance(1ms);
    ASSERT_TRUE(pending.result->has_value());
    ASSERT_TRUE(**pending.result);
    EXPECT_EQ((**pending.result)->body, "late");
    EXPECT_EQ((**pending.result)->response.statusCode, 200);
}

// The route never answers, so the request's own 15 s timeout ends it: nothing at 14999 ms, a
// timed-out error at 15000 ms.
TEST_F(SimHttpSessionTest, RequestWithoutAnAnswerTimesOutOnVirtualTime) {
    SimHttpReply silent;
    silent.neverAnswer = true;
    network.route("POST", "/v1/transcriptions", silent);
    auto request = get("https://relay.test/v1/transcriptions");
    request.method = "POST";
    request.timeout = 15s;
    auto pending = start(request);
    time.advance(14999ms);
    EXPECT_FALSE(pending.result->has_value());
    time.advance(1ms);
    ASSERT_TRUE(pending.result->has_value());
    ASSERT_FALSE(**pending.result);
    EXPECT_TRUE((*pending.result)->error().isTimedOut());
}

// A full-URL route beats a path-only route, even when the request carries a query string. Other
// hosts fall back to the path route, and an unmatched path gets a 404 response rather than an
// error.
TEST_F(SimHttpSessionTest, FullUrlRouteWinsOverPathRouteAndUnknownRoutesGet404) {
    network.route("GET", "/health", reply("any host"));
    network.route("GET", "https://primary.test/health", reply("primary"));
    auto primary = start(get("https://primary.test/health?probe=1"));
    auto other = start(get("https://other.test/health"));
    auto missing = start(get("https://other.test/nothing"));
    time.runUntilIdle();
    EXPECT_EQ((**primary.result)->body, "primary");
    EXPECT_EQ((**other.result)->body, "any host");
    EXPECT_EQ((**missing.result)->response.statusCode, 404);
}

// Enqueued replies are consumed first-in first-out, each once, and then the route answers: 503,
// 202, then 200.
TEST_F(SimHttpSessionTest, EnqueuedRepliesAreUsedOnceInOrderBeforeTheRoute) {
    network.route("GET", "/status", reply("steady"));
    network.enqueue("GET", "/status", reply("first", 503));
    network.enqueue("GET", "/status", reply("second", 202));
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
        auto pending = start(get("https://relay.test/status"));
        time.runUntilIdle();
        statuses.push_back((**pending.result)->response.statusCode);
    }
    EXPECT_EQ(statuses, (std::vector<int>{503, 202, 200}));
}

// The responder reads the request's header and body. After draining, the recorded time equals the
// clock's current time, since the reply has no delays.
TEST_F(SimHttpSessionTest, ResponderSeesTheRequestAndTheNetworkRecordsIt) {
    network.route("POST", "/echo", SimHttpResponder([](const HttpRequest& request) {
                      return reply(request.headers.get("Authorization").value_or("none") + ":" +
                                   std::get<std::string>(request.body));
                  }));
    auto request = get("https://relay.test/echo");
    request.method = "POST";
    request.headers.set("Authorization", "Bearer t");
    request.body = std::string("abc");
    auto pending = start(request);
    time.runUntilIdle();
    EXPECT_EQ((**pending.result)->body, "Bearer t:abc");
    auto recorded = network.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].request.url, "https://relay.test/echo");
    EXPECT_EQ(recorded[0].at, time.now());
}

// The first request on a session opens a connection and the second reuses it. A rebuilt session
// opens its own, giving two connections in all.
TEST_F(SimHttpSessionTest, SecondRequestOfASessionReusesItsConnectionAndANewSessionDoesNot) {
    network.route("GET", "/ping", reply("pong"));
    std::vector<bool> reused;
    auto record = [&](HttpSession& on) {
        HttpFetchOptions options;
        // reused is captured by reference, which holds because record drains the clock before
        // returning.
        options.delegate.didFinishCollectingMetrics = [&](const HttpTaskMetrics& m) {
            reused.push_back(m.transactions.at(0).reusedConnection);
        };
        auto pending = start(get("https://relay.test/ping"), options, &on);
        time.runUntilIdle();
    };
    record(*session);
    record(*session);
    auto rebuilt = factory.makeSession({});
    record(*rebuilt);
    EXPECT_EQ(reused, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(network.connectionCount(), 2u);
}

struct FailureCase {
    const char* name;
    SimHttpReply reply;
    int expectedCode;
    std::size_t expectedBodyBeforeFailure;
};

// Cases show up by name in test listings.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class SimHttpFailureTest : public SimHttpSessionTest, public ::testing::WithParamInterface<FailureCase> {};

// Each read callback either records an error and stops, or appends a non-empty piece and reads
// again; a falsy piece ends the loop without a failure. One second covers the 100 ms head delay
// used by failing.
TEST_P(SimHttpFailureTest, ScriptedFailureReachesTheReader) {
    network.route("GET", "/x", GetParam().reply);
    auto task = session->startTask(get("https://relay.test/x"), time.main());
    std::string received;
    std::optional<HttpError> failure;
    std::function<void()> loop = [&] {
        task->read([&](HttpReadResult piece) {
            if (!piece) {
                failure = piece.error();
                return;
            }
            if (*piece) {
                received += **piece;
                loop();
            }
        });
    };
    loop();
    time.advance(1s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), GetParam().expectedCode);
    EXPECT_EQ(received.size(), GetParam().expectedBodyBeforeFailure);
}

// The scripted error arrives after a 100 ms head delay, before any body, so zero body bytes are
// expected.
SimHttpReply failing(int code) {
    SimHttpReply r;
    r.failure = HttpError::urlLoading(code, "scripted");
    r.headDelay = 100ms;
    return r;
}

// A 1000-byte body that fails after 400 bytes: the reader gets exactly 400 bytes, then
// networkConnectionLost.
SimHttpReply droppedAfter(std::size_t bytes) {
    SimHttpReply r = reply(std::string(1000, 'b'));
    r.failAfterBodyBytes = bytes;
    return r;
}

INSTANTIATE_TEST_SUITE_P(Failures, SimHttpFailureTest,
                         ::testing::Values(FailureCase{"CannotConnect", failing(HttpErrorCode::cannotConnectToHost),
                                                       HttpErrorCode::cannotConnectToHost, 0},
                                           FailureCase{"TlsFailure", failing(HttpErrorCode::serverCertificateUntrusted),
                                                       HttpErrorCode::serverCertificateUntrusted, 0},
                                           FailureCase{"DroppedMidBody", droppedAfter(400),
                                                       HttpErrorCode::networkConnectionLost, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

// While offline, a request fails with notConnectedToInternet and is never recorded on the network.
TEST_F(SimHttpSessionTest, OfflineNetworkFailsNewRequests) {
    network.route("GET", "/ping", reply("pong"));
    network.setOffline(true);
    auto pending = start(get("https://relay.test/ping"));
    time.runUntilIdle();
    ASSERT_FALSE(**pending.result);
    EXPECT_EQ((*pending.result)->error().code(), HttpErrorCode::notConnectedToInternet);
    EXPECT_EQ(network.requestCount(), 0u);
}

// Six bytes in pieces of two give three pieces. The first arrives at 0 ms with no piece delay, and
// each later one follows 100 ms after the one before.
TEST_F(SimHttpSessionTest, BodyPiecesArriveAtTheirVirtualTimes) {
    auto slow = reply("abcdef");
    slow.pieceSize = 2;
    slow.pieceDelay = 100ms;
    network.route("GET", "/slow", slow);
    auto task = session->startTask(get("https://relay.test/slow"), time.main());
    std::vector<std::pair<std::string, concurrency::Duration>> pieces;
    auto begin = time.now();
    std::function<void()> loop = [&] {
        task->read([&](HttpReadResult piece) {
            if (piece && *piece) {
                pieces.emplace_back(**piece, time.now() - begin);
                loop();
            }
        });
    };
    loop();
    time.advance(1s);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], std::make_pair(std::string("ab"), concurrency::Duration(0ms)));
    EXPECT_EQ(pieces[1], std::make_pair(std::string("cd"), concurrency::Duration(100ms)));
    EXPECT_EQ(pieces[2], std::make_pair(std::string("ef"), concurrency::Duration(200ms)));
}

// A request cancelled after waiting 5 s still completes, with a cancelled error, and metrics are
// still delivered.
TEST_F(SimHttpSessionTest, CancellingWhileWaitingEndsWithCancelledAndMetrics) {
    SimHttpReply silent;
    silent.neverAnswer = true;
    network.route("GET", "/silent", silent);
    bool metricsDelivered = false;
    HttpFetchOptions options;
    options.delegate.didFinishCollectingMetrics = [&](const HttpTaskMetrics&) { metricsDelivered = true; };
    auto pending = start(get("https://relay.test/silent"), options);
    time.advance(5s);
    pending.task->cancel();
    time.runUntilIdle();
    ASSERT_TRUE(pending.result->has_value());
    EXPECT_TRUE((*pending.result)->error().isCancelled());
    EXPECT_TRUE(metricsDelivered);
}

// With a 400 ms upload duration, progress is reported once, at 400 ms, with all 98304 bytes sent
// and the total equal to the body size.
TEST_F(SimHttpSessionTest, UploadProgressIsReportedWhenTheBodyHasBeenSent) {
    auto upload = reply("ok");
    upload.uploadDuration = 400ms;
    network.route("POST", "/upload", upload);
    std::vector<std::pair<std::int64_t, concurrency::Duration>> progress;
    auto begin = time.now();
    HttpFetchOptions options;
    options.delegate.didSendBodyData = [&](std::int64_t sent, std::int64_t total) {
        EXPECT_EQ(total, 98304);
        progress.emplace_back(sent, time.now() - begin);
    };
    auto request = get("https://relay.test/upload");
    request.method = "POST";
    request.body = std::string(98304, 'x');
    auto pending = start(request, options);
    time.advance(1s);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].first, 98304);
    EXPECT_EQ(progress[0].second, 400ms);
}

SimHttpReply redirectReply(std::string location, int status = 302) {
    auto r = reply("moved", status);
    r.headers.set("Location", std::move(location));
    return r;
}

// The default policy follows the relative Location, resolved against the request URL. Refuse
// returns the 302 itself, and ask with a declined decision also ends with the 302 and its body
// "moved".
TEST_F(SimHttpSessionTest, RedirectPoliciesFollowRefuseOrAsk) {
    network.route("GET", "/old", redirectReply("/new"));
    network.route("GET", "/new", reply("new"));
    auto follow = start(get("https://relay.test/old"));
    auto refusing = get("https://relay.test/old");
    refusing.redirectPolicy = HttpRedirectPolicy::refuse;
    auto refuse = start(refusing);
    auto asking = get("https://relay.test/old");
    asking.redirectPolicy = HttpRedirectPolicy::ask;
    std::optional<HttpRedirect> asked;
    HttpFetchOptions options;
    options.delegate.willPerformRedirection = [&](const HttpRedirect& redirect, HttpRedirectDecision decide) {
        asked = redirect;
        decide(std::nullopt);
    };
    auto ask = start(asking, options);
    time.runUntilIdle();
    EXPECT_EQ((**follow.result)->body, "new");
    EXPECT_EQ((**refuse.result)->response.statusCode, 302);
    EXPECT_EQ((**ask.result)->response.statusCode, 302);
    EXPECT_EQ((**ask.result)->body, "moved");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->proposedRequest.url, "https://relay.test/new");
}

// With no task delegate, the session's handler decides. For this cross-host 307 it is asked once,
// sees the method kept as POST and no Authorization header, and accepts the proposed request as
// given.
TEST_F(SimHttpSessionTest, SessionRedirectHandlerAnswersWhenTheTaskHasNone) {
    network.route("POST", "/login", redirectReply("https://elsewhere.test/next", 307));
    network.route("POST", "https://elsewhere.test/next", reply("next"));
    std::vector<std::string> asked;
    HttpSessionConfiguration configuration;
    configuration.redirectHandler = [&](const HttpRedirect& redirect, HttpRedirectDecision decide) {
        asked.push_back(redirect.proposedRequest.method + " " + redirect.proposedRequest.url);
        EXPECT_FALSE(redirect.proposedRequest.headers.contains("Authorization"));
        decide(redirect.proposedRequest);
    };
    auto guarded = factory.makeSession(configuration);
    auto request = get("https://relay.test/login");
    request.method = "POST";
    request.body = std::string("form");
    request.headers.set("Authorization", "Bearer secret");
    request.redirectPolicy = HttpRedirectPolicy::ask;
    auto pending = start(request, {}, guarded.get());
    time.runUntilIdle();
    EXPECT_EQ((**pending.result)->body, "next");
    EXPECT_EQ(asked, std::vector<std::string>{"POST https://elsewhere.test/next"});
}

// A header value containing CR LF is rejected with invalidHeaderValue before anything is recorded
// on the network.
TEST_F(SimHttpSessionTest, InvalidRequestIsRefusedWithoutReachingTheNetwork) {
    auto request = get("https://relay.test/x");
    request.headers.set("X-Bad", "line\r\nbreak");
    auto pending = start(request);
    time.runUntilIdle();
    ASSERT_FALSE(**pending.result);
    EXPECT_EQ((*pending.result)->error().code(), HttpRequestErrorCode::invalidHeaderValue);
    EXPECT_EQ(network.requestCount(), 0u);
}

// The first drain lets the silent request reach the network before invalidation. Invalidation
// cancels it, and a later request is refused with sessionInvalidated.
TEST_F(SimHttpSessionTest, InvalidateAndCancelEndsRunningTasksAndRefusesNewOnes) {
    SimHttpReply silent;
    silent.neverAnswer = true;
    network.route("GET", "/silent", silent);
    auto pending = start(get("https://relay.test/silent"));
    time.runUntilIdle();
    session->invalidateAndCancel();
    time.runUntilIdle();
    EXPECT_TRUE((*pending.result)->error().isCancelled());
    auto refused = start(get("https://relay.test/silent"));
    time.runUntilIdle();
    EXPECT_EQ((*refused.result)->error().code(), HttpRequestErrorCode::sessionInvalidated);
}

} // namespace
