/*
 * Exercises the simulated WebSocket stack. Endpoints are registered on a SimWebSocketNetwork by
 * path, a SimWebSocketClient opens connections to them on the main executor, and each accepted
 * connection appears as a peer the test can inspect or script. Endpoint settings control the
 * upgrade delay, what the server does on open and on each message, and echoing when no message
 * handler is set. All timing runs on virtual time, so tests advance the clock to the exact
 * millisecond an open, reply, close or drop is due. The last tests drive connections through the
 * coroutine helpers and check cancellation.
 */
#include "platform/sim/SimWebSocket.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "platform/network/WebSocketAsync.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::platform::sim;
using namespace std::chrono_literals;

namespace {

using Received = std::expected<WebSocketMessage, WebSocketError>;

class SimWebSocketTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    SimWebSocketNetwork network;
    SimWebSocketClient client{network};

    // Every request carries the same bearer header so the peer's recorded request can be checked.
    // The timeout defaults to 15 s.
    std::shared_ptr<WebSocketConnection> connect(std::string url, concurrency::Duration timeout = 15s) {
        WebSocketRequest request;
        request.url = std::move(url);
        request.timeout = timeout;
        request.headers.set("Authorization", "Bearer b");
        return client.connect(std::move(request), time.main());
    }

    // Arms one receive and runs the queue until idle. An empty optional means the receive did not
    // complete in that time; otherwise it holds the message or the error.
    std::optional<Received> receiveNow(WebSocketConnection& connection) {
        std::optional<Received> result;
        connection.receive([&](Received r) { result = std::move(r); });
        time.runUntilIdle();
        return result;
    }
};

TEST_F(SimWebSocketTest, ConnectionOpensAfterTheEndpointsDelayAndEchoesByDefault) {
    SimWebSocketEndpoint endpoint;
    endpoint.connectDelay = 250ms;
    network.endpoint("/v1/vivora/realtime", endpoint);
    auto connection = connect("wss://relay.test/v1/vivora/realtime");
    std::optional<std::optional<WebSocketError>> opened;
    connection->whenOpen([&](std::optional<WebSocketError> e) { opened = e; });
    // One millisecond before the 250 ms connect delay, the connection is still connecting and
    // whenOpen has not fired.
    time.advance(249ms);
    EXPECT_FALSE(opened);
    EXPECT_EQ(connection->state(), WebSocketState::connecting);
    time.advance(1ms);
    ASSERT_TRUE(opened);
    // The outer optional says whenOpen fired, and an empty inner optional means it opened without
    // error.
    EXPECT_FALSE(*opened);
    // A null completion is passed because the send result is not checked. The default endpoint
    // sends the binary message straight back.
    connection->send(WebSocketMessage::binary("pcm"), nullptr);
    auto echoed = receiveNow(*connection);
    ASSERT_TRUE(echoed && *echoed);
    EXPECT_EQ(**echoed, WebSocketMessage::binary("pcm"));
    auto peers = network.peers();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].request().headers.get("Authorization"), "Bearer b");
    EXPECT_EQ(peers[0].received(), std::vector<WebSocketMessage>{WebSocketMessage::binary("pcm")});
}

TEST_F(SimWebSocketTest, SlowUpgradeTimesOutAtTheRequestTimeout) {
    SimWebSocketEndpoint endpoint;
    endpoint.connectDelay = 20s;
    network.endpoint("/slow", endpoint);
    auto connection = connect("wss://relay.test/slow", 15s);
    std::optional<std::optional<WebSocketError>> opened;
    connection->whenOpen([&](std::optional<WebSocketError> e) { opened = e; });
    // The 20 s upgrade outlasts the 15 s request timeout, so whenOpen fires with timedOut at
    // exactly 15000 ms.
    time.advance(14999ms);
    EXPECT_FALSE(opened);
    time.advance(1ms);
    ASSERT_TRUE(opened && *opened);
    EXPECT_EQ((*opened)->code(), WebSocketErrorCode::timedOut);
}

TEST_F(SimWebSocketTest, UnknownEndpointIsRejectedWith404) {
    // No endpoint is registered for this path. The rejection surfaces on the first receive as a
    // handshake error carrying HTTP status 404.
    auto connection = connect("wss://relay.test/missing");
    auto result = receiveNow(*connection);
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().code(), WebSocketErrorCode::handshakeRejected);
    EXPECT_EQ(result->error().httpStatus(), 404);
}

TEST_F(SimWebSocketTest, ScriptedServerAnswersACommitAndClosesNormally) {
    SimWebSocketEndpoint endpoint;
    endpoint.onMessage = [](SimWebSocketPeer& peer, const WebSocketMessage& message) {
        // Messages without the commit flag set get no answer. A commit schedules a reply at 300 ms
        // and a normal close at 400 ms.
        if (message.data.find("\"commit\":true") == std::string::npos)
            return;
        peer.send(WebSocketMessage::text("{\"message_type\":\"committed_transcript\",\"text\":\"привет\"}"), 300ms);
        peer.close(WebSocketCloseCode::normalClosure, "done", 400ms);
    };
    network.endpoint("/v1/vivora/realtime", endpoint);
    auto connection = connect("wss://relay.test/v1/vivora/realtime");
    connection->send(WebSocketMessage::text("{\"commit\":false}"), nullptr);
    connection->send(WebSocketMessage::text("{\"commit\":true}"), nullptr);
    std::vector<Received> received;
    // Re-arms receive after every message and stops at the first error, which is how the close is
    // seen. One second of virtual time covers both the reply and the close.
    std::function<void()> loop = [&] {
        connection->receive([&](Received r) {
            bool more = r.has_value();
            received.push_back(std::move(r));
            if (more)
                loop();
        });
    };
    loop();
    time.advance(1s);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]->data, "{\"message_type\":\"committed_transcript\",\"text\":\"привет\"}");
    // The close arrives as an error with code closed that carries the close code, while the reason
    // is read from the connection.
    ASSERT_FALSE(received[1]);
    EXPECT_EQ(received[1].error().code(), WebSocketErrorCode::closed);
    EXPECT_EQ(received[1].error().closeCode(), WebSocketCloseCode::normalClosure);
    EXPECT_EQ(connection->peerCloseReason(), "done");
}

TEST_F(SimWebSocketTest, ClientCloseCodeReachesThePeer) {
    network.endpoint("/", SimWebSocketEndpoint{});
    auto connection = connect("ws://relay.test/");
    time.runUntilIdle();
    // The client's close code is recorded on the peer, which then reports itself not open.
    connection->close(WebSocketCloseCode::normalClosure);
    time.runUntilIdle();
    EXPECT_EQ(network.peers().at(0).clientCloseCode(), WebSocketCloseCode::normalClosure);
    EXPECT_FALSE(network.peers().at(0).isOpen());
    EXPECT_EQ(connection->state(), WebSocketState::closed);
}

TEST_F(SimWebSocketTest, DroppedConnectionIsReportedAsLost) {
    SimWebSocketEndpoint endpoint;
    // The server drops the connection 2 s after open, and the pending receive fails with
    // connectionLost exactly then.
    endpoint.onOpen = [](SimWebSocketPeer& peer) { peer.drop(2s); };
    network.endpoint("/", endpoint);
    auto connection = connect("wss://relay.test/");
    std::optional<Received> result;
    connection->receive([&](Received r) { result = std::move(r); });
    time.advance(1999ms);
    EXPECT_FALSE(result);
    time.advance(1ms);
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().code(), WebSocketErrorCode::connectionLost);
}

// Waits for open, sends one text message and returns the data of the next message received. With
// the default echo, that is the same text.
concurrency::Task<std::string> converse(std::shared_ptr<WebSocketConnection> connection) {
    co_await waitUntilOpen(connection);
    co_await send(connection, WebSocketMessage::text("hello"));
    auto reply = co_await receive(connection);
    co_return reply.data;
}

TEST_F(SimWebSocketTest, CoroutineFaceOpensSendsAndReceives) {
    SimWebSocketEndpoint endpoint;
    endpoint.connectDelay = 100ms;
    network.endpoint("/", endpoint);
    auto handle = concurrency::spawn(time.main(), converse(connect("wss://relay.test/")));
    // The 100 ms connect delay is the only wait, since the echo reply needs no further virtual
    // time.
    time.advance(100ms);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get(), "hello");
}

TEST_F(SimWebSocketTest, CancellingAnAwaitingTaskCancelsTheConnection) {
    SimWebSocketEndpoint endpoint;
    endpoint.onMessage = [](SimWebSocketPeer&, const WebSocketMessage&) {}; // never answers
    network.endpoint("/", endpoint);
    auto connection = connect("wss://relay.test/");
    auto handle = concurrency::spawn(time.main(), converse(connection));
    // The endpoint never answers, so after its send the task stays suspended on receive.
    time.advance(1s);
    EXPECT_FALSE(handle.isDone());
    // Cancelling the task ends its awaited receive with a cancelled WebSocketError, which get
    // rethrows. The peer then reports the connection as no longer open.
    handle.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    try {
        handle.get();
        FAIL() << "expected a cancellation";
    } catch (const WebSocketError& error) {
        EXPECT_EQ(error.code(), WebSocketErrorCode::cancelled);
    }
    EXPECT_FALSE(network.peers().at(0).isOpen());
}

} // namespace
