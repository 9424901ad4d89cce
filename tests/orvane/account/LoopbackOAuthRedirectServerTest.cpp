#include "orvane/account/LoopbackOAuthRedirectServer.h"

#include "platform/sim/SimLoopbackNetwork.h"
#include "tests/orvane/account/LoopbackServerWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::LoopbackServerWorld;

// The state the server is built with. Rows build near-misses by dropping its first character or
// repeating it.
constexpr std::string_view kRedirectState = "c2b1f0e4a9d84b7e9f3a1c5d7e2b4a60";

// The server shares the world's virtual time and real listener factory, so its timers advance only
// when a test runs or advances virtual time.
struct RedirectServerWorld : LoopbackServerWorld {
    std::shared_ptr<LoopbackOAuthRedirectServer> server =
        std::make_shared<LoopbackOAuthRedirectServer>(time, listeners, std::string(kRedirectState));

    // Spawns start on the virtual main queue and pumps until it finishes, returning the callback
    // address it produced.
    std::string start() {
        auto started = concurrency::spawn(time.main(), server->start());
        EXPECT_TRUE(pumpTask(started));
        return started.get();
    }

    // Returns "(no close)" when the server did not close the connection within pump's limit, so a
    // starts_with check on the result fails.
    std::string rawGet(std::string_view target, std::string_view host) {
        return sendRaw(server->boundPort(),
                       "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n")
            .value_or("(no close)");
    }
};

TEST(LoopbackOAuthRedirectServer, TheRedirectCarryingTheStateEndsTheWaitAndClosesTheListener) {
    RedirectServerWorld world;
    const std::string address = world.start();
    // The address is the loopback IP with the bound port and the /callback path.
    EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(world.server->boundPort()) + "/callback");
    auto waiting = concurrency::spawn(world.time.main(), world.server->redirect());
    world.time.runUntilIdle();
    // Without a request, the wait stays pending even after all virtual work has run.
    EXPECT_FALSE(waiting.isDone());

    const std::string redirect = address + "?code=grant-1&state=" + std::string(kRedirectState);
    platform::HttpRequest request;
    request.url = redirect;
    // fetch refuses redirects and allows five seconds.
    const LoopbackServerWorld::Answer answer = world.fetch(request);
    ASSERT_TRUE(answer.response);
    EXPECT_EQ(answer.status(), 200);
    EXPECT_EQ(answer.response->response.headers.get("Referrer-Policy"), "no-referrer"); // the grant stays here
    EXPECT_EQ(answer.response->response.headers.get("Cache-Control"), "no-store");
    EXPECT_NE(answer.response->body.find("Вход завершён"), std::string::npos);
    ASSERT_TRUE(world.pumpTask(waiting));
    // The wait yields the whole redirect URL, query included.
    EXPECT_EQ(waiting.get(), redirect);

    testsupport::RawLoopbackClient late(world.server->boundPort());
    // Passes if the late connection is refused or is closed by the server, showing the listener is
    // gone after success.
    EXPECT_FALSE(late.connected() && !world.pump([&] { return late.poll(); }));
}

TEST(LoopbackOAuthRedirectServer, RequestsThatAreNotTheRedirectAreRefusedAndTheWaitGoesOn) {
    RedirectServerWorld world;
    world.start();
    const std::string port = std::to_string(world.server->boundPort());
    const std::string host = "127.0.0.1:" + port;
    const std::string state(kRedirectState);
    struct Case {
        const char* name;
        std::string request;
        bool answered; // 400, or closed without a reply
    };
    // Rows marked true expect a 400 reply. Rows marked false expect the connection closed with
    // nothing sent: a request with a body, and one of over 9000 bytes with no line ending at all.
    const Case cases[] = {
        {"wrong state", "GET /callback?state=" + state.substr(1) + "x HTTP/1.1\r\nHost: " + host + "\r\n\r\n", true},
        {"no state", "GET /callback?code=1 HTTP/1.1\r\nHost: " + host + "\r\n\r\n", true},
        {"state twice", "GET /callback?state=" + state + "&state=" + state + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
         true},
        {"other path", "GET /other?state=" + state + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", true},
        {"host by name", "GET /callback?state=" + state + " HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", true},
        {"second host",
         "GET /callback?state=" + state + " HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host + "\r\n\r\n", true},
        {"post", "POST /callback?state=" + state + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", true},
        {"malformed escape", "GET /callback?state=%zz HTTP/1.1\r\nHost: " + host + "\r\n\r\n", true},
        {"with a body", "GET /callback?state=" + state + " HTTP/1.1\r\nHost: " + host + "\r\n\r\nbody", false},
        {"over the size limit", "GET /callback?state=" + state + "&pad=" + std::string(9000, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> reply = world.sendRaw(world.server->boundPort(), c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->starts_with("HTTP/1.1 400 Bad Request\r\n"), c.answered) << *reply;
        if (!c.answered) {
            EXPECT_EQ(*reply, "");
        }
    }
    // After all those refusals the wait is still open, and one correct request still ends it.
    auto waiting = concurrency::spawn(world.time.main(), world.server->redirect());
    world.time.runUntilIdle();
    EXPECT_FALSE(waiting.isDone());
    EXPECT_TRUE(world.rawGet("/callback?state=" + state, host).starts_with("HTTP/1.1 200 OK\r\n"));
    ASSERT_TRUE(world.pumpTask(waiting));
    // The URL handed back is rebuilt from the Host header and the request target.
    EXPECT_EQ(waiting.get(), "http://" + host + "/callback?state=" + state);
}

// A redirect that arrives before redirect() is called is stored and returned to the later wait.
TEST(LoopbackOAuthRedirectServer, ARedirectThatCameBeforeAnyoneWaitedIsKept) {
    RedirectServerWorld world;
    world.start();
    const std::string host = "127.0.0.1:" + std::to_string(world.server->boundPort());
    EXPECT_TRUE(world.rawGet("/callback?state=" + std::string(kRedirectState), host).starts_with("HTTP/1.1 200"));
    auto waiting = concurrency::spawn(world.time.main(), world.server->redirect());
    ASSERT_TRUE(world.pumpTask(waiting));
    EXPECT_EQ(waiting.get(), "http://" + host + "/callback?state=" + std::string(kRedirectState));
}

TEST(LoopbackOAuthRedirectServer, AConnectionThatSaysNothingIsClosedAfterTenSeconds) {
    RedirectServerWorld world;
    world.start();
    testsupport::RawLoopbackClient silent(world.server->boundPort());
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(silent.send("GET /callback"));
    // Lets real time pass for 50 ms so the server reads the partial request before virtual time is
    // advanced.
    world.pump([] { return false; }, std::chrono::milliseconds(50)); // the server has read the first bytes
    world.time.advance(std::chrono::seconds(9));
    EXPECT_FALSE(silent.poll());
    // No close at 9 seconds, but one more second reaches 10 and the connection is closed without a
    // reply.
    world.time.advance(std::chrono::seconds(1));
    EXPECT_TRUE(world.pump([&] { return silent.poll(); }));
    EXPECT_EQ(silent.received(), "");
}

TEST(LoopbackOAuthRedirectServer, CancellingEndsTheWaitAndTheServerCannotStartAgain) {
    RedirectServerWorld world;
    world.start();
    auto waiting = concurrency::spawn(world.time.main(), world.server->redirect());
    world.time.runUntilIdle();
    world.server->cancel();
    ASSERT_TRUE(world.pumpTask(waiting));
    // Returns the code of a LoopbackOAuthRedirectError, or std::nullopt when get() returns
    // normally.
    const auto code = [](const auto& handle) -> std::optional<LoopbackOAuthRedirectErrorCode> {
        try {
            handle.get();
        } catch (const LoopbackOAuthRedirectError& error) {
            return error.code();
        }
        return std::nullopt;
    };
    EXPECT_EQ(code(waiting), LoopbackOAuthRedirectErrorCode::cancelled);
    auto restarted = concurrency::spawn(world.time.main(), world.server->start());
    ASSERT_TRUE(world.pumpTask(restarted));
    // Once cancelled, a new start fails with unavailable instead of binding again.
    EXPECT_EQ(code(restarted), LoopbackOAuthRedirectErrorCode::unavailable);
}

// With neverReady, start is still pending at 1999 ms and fails at exactly 2000 ms, and boundPort
// stays 0.
TEST(LoopbackOAuthRedirectServer, AListenerThatNeverBecomesReadyFailsTheStartAfterTwoSeconds) {
    concurrency::VirtualTime time;
    platform::sim::SimLoopbackNetwork::Options never;
    never.neverReady = true;
    platform::sim::SimLoopbackNetwork network(never);
    auto server = std::make_shared<LoopbackOAuthRedirectServer>(time, network, std::string(kRedirectState));
    auto started = concurrency::spawn(time.main(), server->start());
    time.advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(started.isDone());
    time.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(started.isDone());
    EXPECT_THROW(started.get(), LoopbackOAuthRedirectError);
    EXPECT_EQ(server->boundPort(), 0);
}

} // namespace
} // namespace orvane
