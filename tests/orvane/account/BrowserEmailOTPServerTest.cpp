/*
 * Tests the loopback server that serves the sign-in page and takes its e-mail and code steps. Each
 * test builds a PageServerWorld, which makes the server with callbacks that record every step into
 * a shared PageServerScript and answer from its flags. The tests then reach the server through a
 * parsed HTTP client or hand-written raw requests on virtual time. They check which requests get
 * refused, closed silently or admitted. They also check the order of the two steps, the
 * hosted-page redirects, the address formats and the self-stopping timers.
 */
#include "orvane/account/BrowserEmailOTPServer.h"

#include "concurrency/Sleep.h"
#include "orvane/account/BrowserSignInPage.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimLog.h"
#include "tests/orvane/account/LoopbackServerWorld.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvane {
namespace {

using Action = BrowserEmailOTPRequest::Action;
using testsupport::LoopbackServerWorld;

// How the server's creator answers, and what it was asked.
struct PageServerScript {
    // What the handler returns for every step; setting it false makes the server ask the other
    // callbacks how to answer.
    bool handlerAnswer = true;
    bool retryAnswer = false;
    bool conflictAnswer = false;
    bool existingAnswer = false;
    // A handler delay longer than zero lets a test stop the server while a step is still running.
    std::chrono::seconds handlerDelay{0}; // virtual time the handler takes
    // Every action the handler receives, in arrival order, including steps it then refused.
    std::vector<Action> steps;
    // Counts calls to the three question callbacks together, not each one apart.
    int questions = 0;
};

// Records the action before any delay, so a test can see that the step reached the handler while
// it is still waiting.
concurrency::Task<bool> pageServerHandle(std::shared_ptr<PageServerScript> script, Action action) {
    script->steps.push_back(std::move(action));
    if (script->handlerDelay.count() > 0) {
        co_await concurrency::sleepFor(script->handlerDelay);
    }
    co_return script->handlerAnswer;
}

// The pointer-to-member chooses which of the script's flags this call reports, so one coroutine
// serves all three question callbacks.
concurrency::Task<bool> pageServerAnswer(std::shared_ptr<PageServerScript> script, bool PageServerScript::*answer) {
    ++script->questions;
    co_return (*script).*answer;
}

struct PageServerWorld : LoopbackServerWorld {
    platform::linux_host::LinuxCrypto crypto;
    platform::sim::SimLog log;
    std::shared_ptr<PageServerScript> script = std::make_shared<PageServerScript>();
    std::shared_ptr<BrowserEmailOTPServer> server;
    std::string secret;

    explicit PageServerWorld(BrowserEmailOTPServer::Options options = {}) {
        // The callbacks capture their own reference to the script, not the world's `this`, so they
        // hold no pointer into the world object.
        const std::shared_ptr<PageServerScript> answers = script;
        BrowserEmailOTPServerCallbacks callbacks;
        callbacks.handler = [answers](Action action) { return pageServerHandle(answers, std::move(action)); };
        callbacks.retryableCodeRejection = [answers] {
            return pageServerAnswer(answers, &PageServerScript::retryAnswer);
        };
        callbacks.confirmedEmailConflict = [answers] {
            return pageServerAnswer(answers, &PageServerScript::conflictAnswer);
        };
        callbacks.existingAccountMode = [answers] {
            return pageServerAnswer(answers, &PageServerScript::existingAnswer);
        };
        // Building the server can throw BrowserEmailOTPServerError for refused options, so a bad
        // world fails inside its constructor.
        server = BrowserEmailOTPServer::make(time, listeners, crypto, platform::Logger(log, "test", "auth"),
                                             std::move(options), std::move(callbacks));
    }

    // Starts on the virtual main executor and pumps until the address is ready. The 64 lowercase
    // hex characters found in the address become the secret that later steps must send back as
    // their state.
    std::string start(std::string stage = "success") {
        auto started = concurrency::spawn(time.main(), server->start(std::move(stage)));
        EXPECT_TRUE(pumpTask(started));
        const std::string address = started.get();
        std::smatch found;
        if (std::regex_search(address, found, std::regex("[0-9a-f]{64}"))) {
            secret = found.str();
        }
        return address;
    }

    // Hosts are always named by the numeric loopback address with the port, because the server
    // refuses a Host header that names it any other way.
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

    // The value is pasted in without JSON escaping, so callers pass only values that need none.
    std::string stepBody(std::string_view value) const {
        return R"({"state":")" + secret + R"(","value":")" + std::string(value) + R"("})";
    }

    // A step through the HTTP port, as the page's script sends it; `change` may spoil it.
    template <class Change>
    Answer postStep(std::string_view path, std::string body, Change change) {
        platform::HttpRequest request;
        request.method = "POST";
        request.url = "http://" + host() + std::string(path);
        request.headers.set("Content-Type", "application/json");
        request.headers.set("Origin", "http://" + host());
        request.body = std::move(body);
        // The change runs after every default is set, so it can override or remove any header or
        // the body.
        change(request);
        return fetch(std::move(request));
    }
    Answer postStep(std::string_view path, std::string body) {
        return postStep(path, std::move(body), [](platform::HttpRequest&) {});
    }

    // An empty contentLength means the true body size; any other text is sent as the header value
    // verbatim, so a test can send lengths the reader must reject.
    std::string rawStep(std::string_view path, std::string_view body, std::string_view contentLength = {}) {
        const std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + host() +
                                    "\r\nOrigin: http://" + host() +
                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                    (contentLength.empty() ? std::to_string(body.size()) : std::string(contentLength)) +
                                    "\r\n\r\n" + std::string(body);
        // A reply that does not arrive as a closed connection turns into the text "(not closed)",
        // which cannot match any expected status line or the empty string.
        return sendRaw(server->port(), request).value_or("(not closed)");
    }
};

std::string pageServerStatusLine(const std::string& reply) {
    // Everything up to the first CRLF; a reply with no CRLF comes back whole.
    return reply.substr(0, reply.find("\r\n"));
}

TEST(BrowserEmailOTPServer, TheLocalPageAddressCarriesTheSecretAndThePageComesWithItsPolicy) {
    PageServerWorld world;
    const std::string address = world.start();
    // In local mode the secret travels only after "#", so the browser keeps it out of the page
    // request.
    EXPECT_EQ(address, "http://" + world.host() + "/#" + world.secret);
    ASSERT_EQ(world.secret.size(), 64u);

    platform::HttpRequest page;
    page.url = "http://" + world.host() + "/";
    const LoopbackServerWorld::Answer answer = world.fetch(page);
    ASSERT_TRUE(answer.response) << (answer.error ? answer.error->message() : "");
    EXPECT_EQ(answer.status(), 200);
    EXPECT_EQ(answer.response->body, BrowserSignInPage::document());
    EXPECT_TRUE(answer.response->response.headers.get("Content-Security-Policy")->starts_with("default-src 'none';"));
    // A page is served as often as it is asked for.
    EXPECT_EQ(world.fetch(page).status(), 200);
}

// Each case gets an empty reply, meaning the server closed the connection without answering rather
// than sending an error status.
TEST(BrowserEmailOTPServer, PageRequestsThatDoNotNameThisListenerOnceAreClosedWithoutAReply) {
    PageServerWorld world;
    world.start();
    const std::string host = world.host();
    const std::string port = std::to_string(world.server->port());
    struct Case {
        const char* name;
        std::string request;
    };
    const Case cases[] = {
        {"host by name", "GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n"},
        {"second host", "GET / HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host + "\r\n\r\n"},
        {"no host", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n"},
        {"transfer encoding", "GET / HTTP/1.1\r\nHost: " + host + "\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"a body", "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\nx"},
        {"another path (a post without a length)", "GET /index.html HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
        {"another version", "GET / HTTP/1.0\r\nHost: " + host + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world.sendRaw(world.server->port(), c.request), "");
    }
}

// The server trims and lowercases the e-mail and drops the space from the code before the handler
// sees them, and neither step asks any question callback.
TEST(BrowserEmailOTPServer, TheTwoLocalStepsSucceedInOrderAndNothingIsAdmittedAfterCompletion) {
    PageServerWorld world;
    world.start();
    const LoopbackServerWorld::Answer email = world.postStep("/email", world.stepBody(" User@Example.COM "));
    ASSERT_TRUE(email.response) << (email.error ? email.error->message() : "");
    EXPECT_EQ(email.status(), 200);
    EXPECT_EQ(email.response->body, R"({"ok":true})");
    EXPECT_EQ(email.response->response.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(email.response->response.headers.get("Cache-Control"), "no-store");

    const LoopbackServerWorld::Answer code = world.postStep("/code", world.stepBody("123 456"));
    EXPECT_EQ(code.status(), 200);
    EXPECT_EQ(world.script->steps, (std::vector{Action::email("user@example.com"), Action::code("123456")}));
    EXPECT_EQ(world.script->questions, 0);

    // Once the code step has succeeded, every step path gets a 400 and no further action reaches
    // the handler.
    for (const char* path : {"/code", "/email", "/existing-email"}) {
        const LoopbackServerWorld::Answer late = world.postStep(path, world.stepBody("user@example.com"));
        EXPECT_EQ(late.status(), 400) << path;
        EXPECT_EQ(late.response->body, R"({"ok":false})");
    }
    EXPECT_EQ(world.script->steps.size(), 2u);
}

// Each spoiled request differs from a good e-mail step in one respect only. The check after the
// loop shows that none of them reached the handler or used up the single e-mail step.
TEST(BrowserEmailOTPServer, StepsFromTheWrongHostOriginOrStateAreRefusedBeforeTheHandler) {
    PageServerWorld world;
    world.start();
    const std::string port = std::to_string(world.server->port());
    struct Case {
        const char* name;
        std::function<void(platform::HttpRequest&)> spoil;
    };
    const Case cases[] = {
        {"host by name", [&](auto& r) { r.headers.set("Host", "localhost:" + port); }},
        {"host on another port", [&](auto& r) { r.headers.set("Host", "127.0.0.1:1"); }},
        {"foreign origin", [](auto& r) { r.headers.set("Origin", "https://evil.example"); }},
        {"no origin", [](auto& r) { r.headers.remove("Origin"); }},
        {"bad state",
         [](auto& r) { r.body = std::string(R"({"state":")") + std::string(64, '0') + R"(","value":"a@b.c"})"; }},
        {"text body", [](auto& r) { r.headers.set("Content-Type", "text/plain"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoopbackServerWorld::Answer answer =
            world.postStep("/email", world.stepBody("user@example.com"), c.spoil);
        ASSERT_TRUE(answer.response) << (answer.error ? answer.error->message() : "");
        EXPECT_EQ(answer.status(), 400);
        EXPECT_EQ(answer.response->body, R"({"ok":false})");
    }
    EXPECT_TRUE(world.script->steps.empty());
    // Refusals before admission leave the e-mail step open.
    EXPECT_EQ(world.postStep("/email", world.stepBody("user@example.com")).status(), 200);
}

TEST(BrowserEmailOTPServer, BrokenOrOversizedFramingClosesTheConnectionWithoutAReply) {
    PageServerWorld world;
    world.start();
    const std::string body = world.stepBody("user@example.com");
    const std::string head = "POST /email HTTP/1.1\r\nHost: " + world.host() + "\r\nOrigin: http://" + world.host() +
                             "\r\nContent-Type: application/json\r\n";
    struct Case {
        const char* name;
        std::string request;
        bool finishSending = false;
    };
    const Case cases[] = {
        {"length that overflows", head + "Content-Length: 184467440737095516160\r\n\r\n" + body},
        {"length of the largest size", head + "Content-Length: 18446744073709551615\r\n\r\n" + body},
        {"length past the request limit", head + "Content-Length: 5000\r\n\r\n" + body},
        {"negative length", head + "Content-Length: -5\r\n\r\n" + body},
        {"length that is not a number", head + "Content-Length: 12a\r\n\r\n" + body},
        {"two lengths", head + "Content-Length: 5\r\nContent-Length: 5\r\n\r\n" + body},
        {"no length", head + "\r\n" + body},
        {"header and body over 4096 bytes", head + "X-Pad: " + std::string(4000, 'p') + "\r\nContent-Length: " +
                                                std::to_string(body.size()) + "\r\n\r\n" + body},
        {"no end of header within 4096 bytes", head + "X-Pad: " + std::string(5000, 'p')},
        {"peer finishes before the body", head + "Content-Length: 200\r\n\r\n" + body, true},
        {"header that is not UTF-8", "POST /email HTTP/1.1\r\nX: \xff\xfe\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world.sendRaw(world.server->port(), c.request, c.finishSending), "");
    }
    EXPECT_TRUE(world.script->steps.empty());
    // A length with a plus sign gets past the reader and is refused as a request.
    EXPECT_EQ(pageServerStatusLine(world.rawStep("/email", body, "+" + std::to_string(body.size()))),
              "HTTP/1.1 400 Bad Request");
}

TEST(BrowserEmailOTPServer, ARequestSplitOverSeveralPacketsIsAssembled) {
    PageServerWorld world;
    world.start();
    const std::string body = world.stepBody("user@example.com");
    const std::string request = "POST /email HTTP/1.1\r\nHost: " + world.host() + "\r\nOrigin: http://" + world.host() +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    testsupport::RawLoopbackClient browser(world.server->port());
    ASSERT_TRUE(browser.connected());
    // The request goes out in 40-byte pieces, with a 5 ms pump after each one, so the server reads
    // the header and body over several reads.
    for (std::size_t at = 0; at < request.size(); at += 40) {
        ASSERT_TRUE(browser.send(std::string_view(request).substr(at, 40)));
        world.pump([] { return false; }, std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(world.pump([&] { return browser.poll(); }));
    EXPECT_EQ(pageServerStatusLine(browser.received()), "HTTP/1.1 200 OK");
    EXPECT_EQ(world.script->steps, std::vector{Action::email("user@example.com")});
}

// A failed step makes exactly one question call. On a code step the retry answer chooses 422, and
// a later code step may still succeed. On an e-mail step the conflict answer chooses 409. Without
// those answers the step gets 400.
TEST(BrowserEmailOTPServer, AStepTheHandlerDidNotTakeIsAnsweredByTheCallbacks) {
    struct Case {
        const char* name;
        bool conflict;
        bool retry;
        std::string firstReply; // the step that fails
        std::string secondCode; // a following code step
    };
    const Case cases[] = {
        {"e-mail taken by another account", true, false, "HTTP/1.1 409 Conflict", ""},
        {"e-mail refused", false, false, "HTTP/1.1 400 Bad Request", ""},
        {"code to retry", false, true, "HTTP/1.1 422 Unprocessable Entity", "HTTP/1.1 200 OK"},
        {"code refused for good", false, false, "HTTP/1.1 400 Bad Request", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageServerWorld world;
        world.start();
        world.script->conflictAnswer = c.conflict;
        world.script->retryAnswer = c.retry;
        const bool codeCase = !c.secondCode.empty();
        if (codeCase) {
            ASSERT_EQ(pageServerStatusLine(world.rawStep("/email", world.stepBody("user@example.com"))),
                      "HTTP/1.1 200 OK");
        }
        // The handler refuses only the step under test; the e-mail step sent before a code case
        // was still admitted.
        world.script->handlerAnswer = false;
        const std::string failed =
            world.rawStep(codeCase ? "/code" : "/email", world.stepBody(codeCase ? "111111" : "user@example.com"));
        EXPECT_EQ(pageServerStatusLine(failed), c.firstReply);
        EXPECT_TRUE(failed.ends_with(R"({"ok":false})"));
        EXPECT_EQ(world.script->questions, 1);
        world.script->handlerAnswer = true;
        if (codeCase) {
            EXPECT_EQ(pageServerStatusLine(world.rawStep("/code", world.stepBody("222222"))), c.secondCode);
        } else { // one e-mail step per server, whatever became of it
            EXPECT_EQ(pageServerStatusLine(world.rawStep("/email", world.stepBody("user@example.com"))),
                      "HTTP/1.1 400 Bad Request");
            EXPECT_EQ(pageServerStatusLine(world.rawStep("/code", world.stepBody("222222"))),
                      "HTTP/1.1 400 Bad Request");
        }
    }
}

// The handler sleeps five virtual seconds. The server stops while it sleeps, and advancing the
// clock lets the handler finish with true, yet the waiting request is answered 400.
TEST(BrowserEmailOTPServer, AStepStillBeingHandledWhenTheServerStopsIsNotASuccess) {
    PageServerWorld world;
    world.start();
    world.script->handlerDelay = std::chrono::seconds(5);
    testsupport::RawLoopbackClient browser(world.server->port());
    const std::string body = world.stepBody("user@example.com");
    ASSERT_TRUE(browser.send("POST /email HTTP/1.1\r\nHost: " + world.host() + "\r\nOrigin: http://" + world.host() +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n" + body));
    // Waiting until the step is recorded proves the handler is running before stop is called.
    ASSERT_TRUE(world.pump([&] { return !world.script->steps.empty(); }));
    world.server->stop();
    world.time.advance(std::chrono::seconds(5));
    ASSERT_TRUE(world.pump([&] { return browser.poll(); }));
    EXPECT_EQ(pageServerStatusLine(browser.received()), "HTTP/1.1 400 Bad Request");
    testsupport::RawLoopbackClient late(world.server->port());
    EXPECT_FALSE(late.connected()); // the listener is gone
}

// With a hosted entry URL, steps arrive as form posts from the website origin. Each is answered by
// a 303 that sends the browser back to the hosted page, with the fragment naming the next stage.
// The handler and question answers choose the stage, and the existing-account answer switches to
// the "-existing" stages. For example, a taken "/existing-email" step goes to "code-existing".
TEST(BrowserEmailOTPServer, TheHostedPageIsSentBackToItselfWithTheNextStage) {
    struct Case {
        const char* name;
        bool taken;
        bool conflict;
        bool retry;
        bool existing;
        const char* path;
        const char* stage;
    };
    const Case cases[] = {
        {"e-mail sent", true, false, false, false, "/email", "code"},
        {"e-mail sent, existing account", true, false, false, true, "/existing-email", "code-existing"},
        {"e-mail conflict", false, true, false, false, "/email", "conflict"},
        {"e-mail refused", false, false, false, false, "/email", "unknown"},
        {"code signed in", true, false, false, false, "/code", "success"},
        {"code to retry", false, false, true, false, "/code", "rejected"},
        {"code to retry, existing account", false, false, true, true, "/code", "rejected-existing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserEmailOTPServer::Options options;
        options.hostedEntryURL = "https://orvane.test/account/connect/";
        options.websiteHost = "orvane.test";
        PageServerWorld world(options);
        const std::string address = world.start("email");
        // The hosted fragment carries the port, the secret and the stage after "v1:", because the
        // hosted page needs all three to reach this listener.
        const std::string fragmentHead = "#v1:" + std::to_string(world.server->port()) + ":" + world.secret + ":";
        EXPECT_EQ(address, "https://orvane.test/account/connect/" + fragmentHead + "email");
        const auto post = [&](std::string_view path, std::string_view value) {
            // Form values are percent-encoded, so the e-mail is sent as "user%40example.com".
            const std::string form = "state=" + world.secret + "&value=" + std::string(value);
            return world
                .sendRaw(world.server->port(), "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + world.host() +
                                                   "\r\nOrigin: https://orvane.test\r\nContent-Type: "
                                                   "application/x-www-form-urlencoded\r\nContent-Length: " +
                                                   std::to_string(form.size()) + "\r\n\r\n" + form)
                .value_or("");
        };
        if (std::string_view(c.path) == "/code") {
            // A code case first needs a successful e-mail step; it runs under the default script,
            // where the handler says true.
            ASSERT_TRUE(post("/email", "user%40example.com").starts_with("HTTP/1.1 303 See Other\r\n"));
        }
        world.script->handlerAnswer = c.taken;
        world.script->conflictAnswer = c.conflict;
        world.script->retryAnswer = c.retry;
        world.script->existingAnswer = c.existing;
        const std::string reply = post(c.path, std::string_view(c.path) == "/code" ? "123456" : "user%40example.com");
        EXPECT_EQ(reply, "HTTP/1.1 303 See Other\r\nLocation: https://orvane.test/account/connect/" + fragmentHead +
                             c.stage +
                             "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
    }
}

// With a browser session ticket the fragment switches to "v2:" and appends the ticket's two
// strings after the stage.
TEST(BrowserEmailOTPServer, AnAppSessionTicketTravelsInTheHostedFragment) {
    BrowserEmailOTPServer::Options options;
    options.hostedEntryURL = "https://orvane.test/account/connect/";
    options.websiteHost = "orvane.test";
    options.browserSession =
        BrowserAppSessionTicket{std::string(43, 'A'), std::string(43, 'b'), std::chrono::system_clock::now()};
    PageServerWorld world(options);
    const std::string address = world.start("success");
    EXPECT_EQ(address, "https://orvane.test/account/connect/#v2:" + std::to_string(world.server->port()) + ":" +
                           world.secret + ":success:" + std::string(43, 'A') + ":" + std::string(43, 'b'));
}

TEST(BrowserEmailOTPServer, RefusedAddressesTicketsAndStagesLeaveNoServerRunning) {
    // Returns no value when the world builds, or the error code thrown while making the server.
    const auto makeWith = [](std::optional<std::string> entry, bool jointTest, bool ticket) {
        BrowserEmailOTPServer::Options options;
        options.hostedEntryURL = std::move(entry);
        options.websiteHost = "orvane.test";
        options.allowsJointTestEntry = jointTest;
        if (ticket) {
            options.browserSession =
                BrowserAppSessionTicket{std::string(43, 'A'), std::string(43, 'b'), std::chrono::system_clock::now()};
        }
        try {
            PageServerWorld world(options);
            return std::optional<BrowserEmailOTPServerErrorCode>();
        } catch (const BrowserEmailOTPServerError& error) {
            return std::optional(error.code());
        }
    };
    const auto unavailable = std::optional(BrowserEmailOTPServerErrorCode::unavailable);
    struct Case {
        const char* entry;
        bool jointTest;
        std::optional<BrowserEmailOTPServerErrorCode> expected;
    };
    // Only an https entry whose host is exactly websiteHost passes. It must have no port,
    // userinfo, query, fragment or percent-encoding, and must end in the slash. A loopback http
    // entry passes only with jointTest set and only on port 59433.
    const Case cases[] = {
        {"https://orvane.test/account/connect/", false, std::nullopt},
        {"http://orvane.test/account/connect/", false, unavailable},
        {"https://other.test/account/connect/", false, unavailable},
        {"https://orvane.test:443/account/connect/", false, unavailable},
        {"https://orvane.test/account/connect", false, unavailable},
        {"https://orvane.test/account/connect/?x=1", false, unavailable},
        {"https://orvane.test/account/connect/#x", false, unavailable},
        {"https://user@orvane.test/account/connect/", false, unavailable},
        {"https://orvane.test/account/%63onnect/", false, unavailable},
        {"http://127.0.0.1:59433/account/connect/", true, std::nullopt},
        {"http://127.0.0.1:59433/account/connect/", false, unavailable},
        {"http://127.0.0.1:59434/account/connect/", true, unavailable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeWith(c.entry, c.jointTest, false), c.expected) << c.entry;
    }
    EXPECT_EQ(makeWith(std::nullopt, false, true), unavailable); // a ticket needs the hosted page

    PageServerWorld world;
    // Under default options, "code" is refused as a starting stage, while "success" (the default)
    // is accepted.
    auto badStage = concurrency::spawn(world.time.main(), world.server->start("code"));
    ASSERT_TRUE(world.pumpTask(badStage));
    EXPECT_THROW(badStage.get(), BrowserEmailOTPServerError);
    world.server->stop();
    // A stopped server cannot be started again.
    auto afterStop = concurrency::spawn(world.time.main(), world.server->start("success"));
    ASSERT_TRUE(world.pumpTask(afterStop));
    EXPECT_THROW(afterStop.get(), BrowserEmailOTPServerError);
    EXPECT_FALSE(world.server->isRunning());
}

TEST(BrowserEmailOTPServer, TheServerStopsItselfAfterFiveMinutesAndASlowRequestAfterTenSeconds) {
    PageServerWorld world;
    world.start();
    testsupport::RawLoopbackClient slow(world.server->port());
    ASSERT_TRUE(slow.send("POST /email HTTP/1.1\r\n"));
    world.pump([] { return false; }, std::chrono::milliseconds(50));
    // 9999 ms is not enough for the slow-request timer; the one more millisecond makes ten
    // seconds, and the connection closes with nothing sent.
    world.time.advance(std::chrono::milliseconds(9999));
    EXPECT_FALSE(slow.poll());
    world.time.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(world.pump([&] { return slow.poll(); }));
    EXPECT_EQ(slow.received(), "");

    // The advances so far add up to 300 seconds of virtual time since start, less one millisecond.
    // The server is still running then, and the last millisecond stops it and closes its listener.
    world.time.advance(std::chrono::seconds(290) - std::chrono::milliseconds(1));
    EXPECT_TRUE(world.server->isRunning());
    world.time.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(world.server->isRunning());
    testsupport::RawLoopbackClient late(world.server->port());
    EXPECT_FALSE(late.connected());
}

} // namespace
} // namespace orvane
