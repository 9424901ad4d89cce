#include "platform/network/HttpSession.h"

#include "platform/network/HttpFetch.h"
#include "tests/platform/contract/HttpRouteSeam.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedReply;

using FetchResult = std::expected<HttpDataResponse, HttpError>;

template <class Seam>
class HttpSessionContract : public ::testing::Test {
protected:
    Seam seam;
    std::shared_ptr<HttpSession> session = seam.sessions().makeSession({});

    struct Fetch {
        std::shared_ptr<HttpTask> task;
        std::optional<FetchResult> result;
        bool completedOnExecutor = false;
        std::vector<std::string> events; // "metrics" and "end", in the order they came
        std::optional<HttpTaskMetrics> metrics;
    };

    // Starts a fetch whose outcome the test reads once `finish` has run the seam. The handlers hold the record weakly:
    // a test that gave up waiting may drop it before they run.
    std::shared_ptr<Fetch> start(HttpRequest request, HttpTaskDelegate delegate = {}, HttpSession* on = nullptr) {
        auto fetch = std::make_shared<Fetch>();
        std::weak_ptr<Fetch> weak = fetch;
        auto& executor = seam.executor();
        HttpFetchOptions options;
        options.delegate = std::move(delegate);
        options.delegate.didFinishCollectingMetrics = [weak](const HttpTaskMetrics& metrics) {
            if (auto state = weak.lock()) {
                state->events.push_back("metrics");
                state->metrics = metrics;
            }
        };
        fetch->task = fetchHttp(on ? *on : *session, std::move(request), executor, std::move(options),
                                [weak, &executor](FetchResult result) {
                                    if (auto state = weak.lock()) {
                                        state->events.push_back("end");
                                        state->completedOnExecutor = executor.isCurrent();
                                        state->result = std::move(result);
                                    }
                                });
        return fetch;
    }

    FetchResult finish(Fetch& fetch) {
        if (!seam.runUntil([&] { return fetch.result.has_value(); }))
            return std::unexpected(HttpError::urlLoading(HttpErrorCode::unknown, "the test gave up waiting"));
        return *fetch.result;
    }

    FetchResult fetch(HttpRequest request, HttpTaskDelegate delegate = {}) {
        auto running = start(std::move(request), std::move(delegate));
        return finish(*running);
    }

    HttpRequest request(std::string method, std::string_view path) {
        HttpRequest made;
        made.method = std::move(method);
        made.url = seam.url(path);
        return made;
    }

    std::vector<std::string> seenPaths() {
        std::vector<std::string> paths;
        for (const auto& seen : seam.requests())
            paths.push_back(seen.method + " " + seen.path);
        return paths;
    }
};

using HttpSeams = ::testing::Types<testsupport::SimHttpSeam, testsupport::LoopbackHttpSeam>;
TYPED_TEST_SUITE(HttpSessionContract, HttpSeams, testsupport::ImplementationName);

TYPED_TEST(HttpSessionContract, AnswerArrivesWithItsStatusHeadersAndBodyOnTheTaskExecutor) {
    struct Case {
        const char* method;
        const char* path;
        std::optional<std::string> body;
        int status;
        std::string answer;
    };
    const Case cases[] = {
        {"GET", "/text", std::nullopt, 200, "привет"},
        {"POST", "/upload", std::string("{\"a\":1}"), 201, ""},
        {"DELETE", "/missing", std::nullopt, 404, "no such thing"}, // an answer, not a failure
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        this->seam.route(c.method, c.path,
                         ScriptedReply{.status = c.status, .headers = {{"X-Reply", "one"}}, .body = c.answer});
        auto request = this->request(c.method, c.path);
        request.headers.set("X-Request-ID", "ABC");
        if (c.body)
            request.body = *c.body;

        std::optional<std::pair<std::int64_t, std::int64_t>> sent;
        HttpTaskDelegate delegate;
        delegate.didSendBodyData = [&](std::int64_t total, std::int64_t expected) { sent = {total, expected}; };
        auto running = this->start(request, std::move(delegate));
        auto result = this->finish(*running);
        ASSERT_TRUE(result) << result.error().what();
        EXPECT_TRUE(running->completedOnExecutor);
        EXPECT_EQ(running->events, (std::vector<std::string>{"metrics", "end"}));
        if (c.body) {
            auto size = static_cast<std::int64_t>(c.body->size());
            EXPECT_EQ(sent, std::pair(size, size)); // the latest totals tell the whole body went
        }
        EXPECT_EQ(result->response.statusCode, c.status);
        EXPECT_EQ(result->response.url, this->seam.url(c.path));
        EXPECT_EQ(result->response.headers.get("x-reply"), "one");
        EXPECT_EQ(result->body, c.answer);

        auto seen = this->seam.requests().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.path, c.path);
        EXPECT_EQ(seen.headers.get("X-Request-ID"), "ABC");
        EXPECT_EQ(seen.body, c.body.value_or(""));
    }
}

TYPED_TEST(HttpSessionContract, BodyIsReadInNonEmptyPiecesThenItsEnd) {
    std::string body;
    for (int i = 0; body.size() < 20000; ++i)
        body += std::to_string(i) + ",";
    this->seam.route("GET", "/long", ScriptedReply{.body = body, .pieceSize = 1000});
    auto task = this->session->startTask(this->request("GET", "/long"), this->seam.executor());

    std::optional<std::expected<HttpResponse, HttpError>> head;
    task->receiveResponse([&](std::expected<HttpResponse, HttpError> response) { head = std::move(response); });
    std::string received;
    bool ended = false, emptyPiece = false;
    std::optional<HttpError> failure;
    std::function<void(HttpReadResult)> onPiece = [&](HttpReadResult piece) {
        if (!piece) {
            failure = piece.error();
        } else if (!*piece) {
            ended = true;
        } else {
            emptyPiece = emptyPiece || (*piece)->empty();
            received += **piece;
            task->read(onPiece);
        }
    };
    task->read(onPiece);

    ASSERT_TRUE(this->seam.runUntil([&] { return ended || failure; }));
    ASSERT_TRUE(head && *head);
    EXPECT_EQ((*head)->statusCode, 200);
    EXPECT_FALSE(failure) << failure->what();
    EXPECT_FALSE(emptyPiece);
    EXPECT_EQ(received, body);
}

TYPED_TEST(HttpSessionContract, RequestRefusedBeforeSendingFailsWithItsCodeAndNeverLeaves) {
    struct Case {
        const char* label;
        HttpRequest request;
        HttpErrorDomain domain;
        int code;
    };
    auto with = [&](auto change) {
        auto made = this->request("GET", "/refused");
        change(made);
        return made;
    };
    const Case cases[] = {
        {"method that is not a token", with([](auto& r) { r.method = "GE T"; }), HttpErrorDomain::request,
         HttpRequestErrorCode::invalidMethod},
        {"header name that is not a token", with([](auto& r) { r.headers.set("Bad Name", "x"); }),
         HttpErrorDomain::request, HttpRequestErrorCode::invalidHeaderName},
        {"header value with a line break", with([](auto& r) { r.headers.set("X-Note", "a\r\nInjected: 1"); }),
         HttpErrorDomain::request, HttpRequestErrorCode::invalidHeaderValue},
        {"header value with a lone line feed", with([](auto& r) { r.headers.set("X-Note", "a\nInjected: 1"); }),
         HttpErrorDomain::request, HttpRequestErrorCode::invalidHeaderValue},
        {"header value with a lone carriage return", with([](auto& r) { r.headers.set("X-Note", "a\rb"); }),
         HttpErrorDomain::request, HttpRequestErrorCode::invalidHeaderValue},
        {"header value with a NUL", with([](auto& r) { r.headers.set("X-Note", std::string("a\0b", 3)); }),
         HttpErrorDomain::request, HttpRequestErrorCode::invalidHeaderValue},
        {"header name with a line break", with([](auto& r) { r.headers.set("X-Note\r\nInjected", "1"); }),
         HttpErrorDomain::request, HttpRequestErrorCode::invalidHeaderName},
        {"header name with a NUL", with([](auto& r) { r.headers.set(std::string("X-Note\0", 7), "1"); }),
         HttpErrorDomain::request, HttpRequestErrorCode::invalidHeaderName},
        {"length that disagrees with the body", with([](auto& r) {
             r.method = "POST";
             r.body = std::string("four");
             r.headers.set("Content-Length", "3");
         }),
         HttpErrorDomain::request, HttpRequestErrorCode::invalidHeaderValue},
        {"scheme that is not HTTP", with([](auto& r) { r.url = "ftp://127.0.0.1/refused"; }),
         HttpErrorDomain::urlLoading, HttpErrorCode::unsupportedUrl},
        {"malformed URL", with([](auto& r) { r.url = "not a url"; }), HttpErrorDomain::urlLoading,
         HttpErrorCode::badUrl},
    };
    this->seam.route("GET", "/refused", ScriptedReply{.body = "must not be asked"});
    this->seam.route("GET", "/after", ScriptedReply{.body = "after"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = this->fetch(c.request);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain(), c.domain);
        EXPECT_EQ(result.error().code(), c.code);
    }
    // A good request after them is the first and only one the far side ever sees.
    ASSERT_TRUE(this->fetch(this->request("GET", "/after")));
    EXPECT_EQ(this->seenPaths(), std::vector<std::string>{"GET /after"});
}

TYPED_TEST(HttpSessionContract, InvalidatedSessionFinishesRunningTasksAndRefusesNewOnes) {
    this->seam.route("GET", "/a", ScriptedReply{.body = "a"});
    auto running = this->start(this->request("GET", "/a"));
    this->session->finishTasksAndInvalidate();
    EXPECT_TRUE(this->session->isInvalidated());
    auto refused = this->start(this->request("GET", "/a"));

    auto finished = this->finish(*running);
    ASSERT_TRUE(finished) << finished.error().what();
    EXPECT_EQ(finished->body, "a");
    auto result = this->finish(*refused);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(HttpErrorDomain::request, HttpRequestErrorCode::sessionInvalidated));
    EXPECT_EQ(this->seenPaths(), std::vector<std::string>{"GET /a"});
}

TYPED_TEST(HttpSessionContract, WaitingTaskStoppedAnyWayEndsWithCancelled) {
    enum class Stop { cancelTask, invalidateAndCancel, dropTask };
    this->seam.route("GET", "/silent", ScriptedReply{.neverAnswer = true});
    std::size_t arrived = 0;
    for (auto stop : {Stop::cancelTask, Stop::invalidateAndCancel, Stop::dropTask}) {
        SCOPED_TRACE(static_cast<int>(stop));
        auto session = this->seam.sessions().makeSession({});
        auto running = this->start(this->request("GET", "/silent"), {}, session.get());
        ASSERT_TRUE(this->seam.waitForRequests(++arrived));
        switch (stop) {
        case Stop::cancelTask:
            running->task->cancel();
            break;
        case Stop::invalidateAndCancel:
            session->invalidateAndCancel();
            break;
        case Stop::dropTask:
            running->task.reset();
            break;
        }
        auto result = this->finish(*running);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().isCancelled()) << result.error().what();
        EXPECT_EQ(running->events, (std::vector<std::string>{"metrics", "end"}));
    }
}

TYPED_TEST(HttpSessionContract, RequestWithoutAnAnswerFailsWithTimedOutWhenItsTimeRunsOut) {
    this->seam.route("POST", "/silent", ScriptedReply{.neverAnswer = true});
    auto request = this->request("POST", "/silent");
    request.body = std::string("audio");
    request.timeout = 300ms;
    auto& clocks = this->seam.executor().clocks();
    auto started = clocks.continuousNow();

    auto result = this->fetch(request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isTimedOut()) << result.error().what();
    EXPECT_GE(clocks.continuousNow() - started, 300ms);
}

TYPED_TEST(HttpSessionContract, ConnectionLostInTheBodyFailsWithConnectionLost) {
    this->seam.route("GET", "/cut", ScriptedReply{.body = std::string(4096, 'b'), .dropAfterBodyBytes = 100});
    auto result = this->fetch(this->request("GET", "/cut"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(HttpErrorDomain::urlLoading, HttpErrorCode::networkConnectionLost))
        << result.error().what();
}

TYPED_TEST(HttpSessionContract, RedirectionIsFollowedRefusedOrAskedAboutAsThePolicySays) {
    struct Case {
        const char* label;
        const char* method;
        int status;
        HttpRedirectPolicy policy;
        bool answerWithProposed; // for `ask`
        int expectedStatus;
        std::vector<std::string> expectedSeen;
    };
    const Case cases[] = {
        {"followed", "GET", 302, HttpRedirectPolicy::follow, false, 200, {"GET /old", "GET /new"}},
        {"303 after a GET is followed", "GET", 303, HttpRedirectPolicy::follow, false, 200, {"GET /old", "GET /new"}},
        {"301 after a GET is followed", "GET", 301, HttpRedirectPolicy::follow, false, 200, {"GET /old", "GET /new"}},
        // Never a GET in place of the POST: the redirection is the answer.
        {"303 after a POST ends it", "POST", 303, HttpRedirectPolicy::follow, false, 303, {"POST /old"}},
        {"302 after a POST ends it", "POST", 302, HttpRedirectPolicy::follow, false, 302, {"POST /old"}},
        {"301 after a DELETE ends it", "DELETE", 301, HttpRedirectPolicy::follow, false, 301, {"DELETE /old"}},
        {"307 keeps the method and body",
         "POST",
         307,
         HttpRedirectPolicy::follow,
         false,
         200,
         {"POST /old", "POST /new"}},
        {"refused", "GET", 302, HttpRedirectPolicy::refuse, false, 302, {"GET /old"}},
        {"asked, declined", "GET", 302, HttpRedirectPolicy::ask, false, 302, {"GET /old"}},
        {"asked, accepted", "GET", 302, HttpRedirectPolicy::ask, true, 200, {"GET /old", "GET /new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TypeParam seam;
        auto session = seam.sessions().makeSession({});
        seam.route(c.method, "/old", ScriptedReply{.status = c.status, .headers = {{"Location", "/new"}}});
        seam.route("GET", "/new", ScriptedReply{.body = "new"});
        seam.route("POST", "/new", ScriptedReply{.body = "new"});

        std::vector<HttpRedirect> asked;
        HttpTaskDelegate delegate;
        delegate.willPerformRedirection = [&](const HttpRedirect& redirect, HttpRedirectDecision decide) {
            asked.push_back(redirect);
            decide(c.answerWithProposed ? std::optional(redirect.proposedRequest) : std::nullopt);
        };
        HttpRequest request;
        request.method = c.method;
        request.url = seam.url("/old");
        if (std::string_view(c.method) == "POST")
            request.body = std::string("payload");
        request.redirectPolicy = c.policy;

        std::optional<FetchResult> result;
        std::optional<HttpTaskMetrics> metrics;
        HttpFetchOptions options;
        options.delegate = delegate;
        options.delegate.didFinishCollectingMetrics = [&](const HttpTaskMetrics& m) { metrics = m; };
        auto task = fetchHttp(*session, request, seam.executor(), std::move(options),
                              [&](FetchResult r) { result = std::move(r); });
        ASSERT_TRUE(seam.runUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(*result) << result->error().what();

        EXPECT_EQ((*result)->response.statusCode, c.expectedStatus);
        bool followed = c.expectedStatus == 200;
        EXPECT_EQ((*result)->response.url, seam.url(followed ? "/new" : "/old"));
        if (followed) {
            EXPECT_EQ((*result)->body, "new");
        }
        std::vector<std::string> seenPaths;
        for (const auto& seen : seam.requests())
            seenPaths.push_back(seen.method + " " + seen.path);
        EXPECT_EQ(seenPaths, c.expectedSeen);
        if (c.expectedSeen.size() == 2 && c.expectedSeen[1] == "POST /new") {
            EXPECT_EQ(seam.requests()[1].body, "payload");
        }

        ASSERT_EQ(asked.size(), c.policy == HttpRedirectPolicy::ask ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].response.statusCode, c.status);
            EXPECT_EQ(asked[0].proposedRequest.url, seam.url("/new"));
        }
        ASSERT_TRUE(metrics);
        // A redirection that would change what the request does is never a redirection to follow: like one the
        // policy refuses, it does not count.
        const bool endsTheRequest = std::string_view(c.method) != "GET" && c.status != 307 && c.status != 308;
        EXPECT_EQ(metrics->redirectCount, c.policy == HttpRedirectPolicy::refuse || endsTheRequest ? 0 : 1);
        EXPECT_EQ(metrics->transactions.size(), followed ? 2u : 1u);
        if (!metrics->transactions.empty()) {
            EXPECT_EQ(metrics->transactions[0].statusCode, c.status);
        }
    }
}

TYPED_TEST(HttpSessionContract, RedirectAnsweredWithABrokenHeaderFailsWithoutSendingIt) {
    this->seam.route("GET", "/old", ScriptedReply{.status = 302, .headers = {{"Location", "/new"}}});
    this->seam.route("GET", "/new", ScriptedReply{.body = "must not be asked"});
    HttpTaskDelegate delegate;
    delegate.willPerformRedirection = [](const HttpRedirect& redirect, HttpRedirectDecision decide) {
        auto next = redirect.proposedRequest;
        next.headers.set("X-Note", "a\nInjected: 1");
        decide(std::move(next));
    };
    auto request = this->request("GET", "/old");
    request.redirectPolicy = HttpRedirectPolicy::ask;
    auto result = this->fetch(request, std::move(delegate));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain(), HttpErrorDomain::request);
    EXPECT_EQ(result.error().code(), HttpRequestErrorCode::invalidHeaderValue);
    EXPECT_EQ(this->seenPaths(), std::vector<std::string>{"GET /old"});
}

} // namespace
} // namespace orvane::platform
