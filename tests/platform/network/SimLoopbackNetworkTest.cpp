/*
 * Drives the simulated loopback network through virtual time. A listener is made and started on
 * the main executor, a simulated browser connects to its port, and the tests check bytes, stream
 * ends, resets and cancellations on both sides. The fixture's start helper wires the listener's
 * state and new-connection handlers into a Started record. Each test can then read back the order
 * of state changes and the accepted connections after advancing time. The small option helpers
 * script when a listener becomes ready, whether it never does, and how it fails.
 */
#include "platform/sim/SimLoopbackNetwork.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::platform::sim;
using namespace std::chrono_literals;

namespace {

// Collects what one started listener reports. The states and connections vectors grow only from
// the handlers that start installs, in delivery order.
struct Started {
    std::shared_ptr<LoopbackListener> listener;
    std::vector<LoopbackListenerState> states;
    std::vector<std::shared_ptr<LoopbackConnection>> connections;
};

// Options whose listener reports ready only once the virtual clock has moved by delay after start.
SimLoopbackNetwork::Options readyAfter(concurrency::Duration delay) {
    SimLoopbackNetwork::Options options;
    options.readyDelay = delay;
    return options;
}

// Options whose listener never leaves setup, so it reports no state and connects to its port are
// refused.
SimLoopbackNetwork::Options neverReady() {
    SimLoopbackNetwork::Options options;
    options.neverReady = true;
    return options;
}

// Options whose listener reports failed on start, with the given error, instead of ready.
SimLoopbackNetwork::Options failingAtStart(LoopbackError error) {
    SimLoopbackNetwork::Options options;
    options.startFailure = std::move(error);
    return options;
}

class SimLoopbackNetworkTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;

    // Makes a listener on port, where 0 leaves the choice to the network, hooks both handlers and
    // starts it on the main executor. Nothing is delivered until virtual time is advanced or run.
    // If makeListener fails, the expectation fails and the returned Started has no listener.
    std::shared_ptr<Started> start(SimLoopbackNetwork& network, std::uint16_t port = 0) {
        auto started = std::make_shared<Started>();
        auto made = network.makeListener(port);
        EXPECT_TRUE(made);
        if (!made)
            return started;
        started->listener = *made;
        // The handlers capture a raw pointer rather than the shared_ptr, so handlers held by the
        // listener do not keep their own Started alive. The pointer stays valid as long as the
        // test holds the returned shared_ptr.
        auto* raw = started.get();
        started->listener->setStateHandler(
            [raw](LoopbackListenerState state, std::optional<LoopbackError>) { raw->states.push_back(state); });
        started->listener->setNewConnectionHandler(
            [raw](std::shared_ptr<LoopbackConnection> connection) { raw->connections.push_back(connection); });
        started->listener->start(time.main());
        return started;
    }
};

TEST_F(SimLoopbackNetworkTest, ListenerBecomesReadyAfterItsDelayAndThenAcceptsConnections) {
    SimLoopbackNetwork network(readyAfter(300ms));
    auto started = start(network);
    // This is one millisecond short of the 300 ms delay: there is no state yet, and the port reads
    // 0 until the listener is ready.
    time.advance(299ms);
    EXPECT_TRUE(started->states.empty());
    EXPECT_EQ(started->listener->port(), 0);
    time.advance(1ms);
    EXPECT_EQ(started->states, std::vector<LoopbackListenerState>{LoopbackListenerState::ready});
    auto port = started->listener->port();
    EXPECT_GE(port, 49152);
    auto browser = network.connect(port);
    ASSERT_TRUE(browser);
    // The accept is delivered on the executor, so the connection only shows up after the queue
    // runs.
    time.runUntilIdle();
    ASSERT_EQ(started->connections.size(), 1u);
}

TEST_F(SimLoopbackNetworkTest, NeverReadyListenerStaysInSetupAndRefusesConnections) {
    SimLoopbackNetwork network(neverReady());
    auto started = start(network);
    // Even 10 s later a never-ready listener has reported nothing, and a connect to the lowest
    // port it could have had fails.
    time.advance(10s);
    EXPECT_TRUE(started->states.empty());
    EXPECT_FALSE(network.connect(49152));
}

TEST_F(SimLoopbackNetworkTest, RequestBytesArriveInPiecesAndTheReplyReachesTheBrowser) {
    SimLoopbackNetwork network;
    auto started = start(network);
    time.runUntilIdle();
    auto browser = network.connect(started->listener->port());
    ASSERT_TRUE(browser);
    browser->send("POST /code HTTP/1.1\r\n");
    time.runUntilIdle();
    // The first request line was already in flight when the connection was accepted. Each receive
    // completes with the bytes that arrived since the previous one, so the request comes in two
    // pieces.
    auto connection = started->connections.at(0);
    std::vector<LoopbackReceiveResult> results;
    connection->receive(1, 4097, [&](LoopbackReceiveResult r) { results.push_back(std::move(r)); });
    time.runUntilIdle();
    browser->send("\r\n");
    // finishSending ends the browser side's stream, yet the second receive still returns only the
    // bytes, not the end.
    browser->finishSending();
    connection->receive(1, 4097, [&](LoopbackReceiveResult r) { results.push_back(std::move(r)); });
    time.runUntilIdle();
    // The end of the stream comes with the read after the last bytes, as on a real socket.
    connection->receive(1, 4097, [&](LoopbackReceiveResult r) { results.push_back(std::move(r)); });
    time.runUntilIdle();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].bytes, "POST /code HTTP/1.1\r\n");
    EXPECT_FALSE(results[0].isComplete);
    EXPECT_EQ(results[1].bytes, "\r\n");
    EXPECT_EQ(results[2].bytes, "");
    EXPECT_TRUE(results[2].isComplete);
    bool sent = false;
    // The send is issued before cancel, and the test expects its completion to report no error and
    // the reply to reach the browser before the server side closes.
    connection->send("HTTP/1.1 400 Bad Request\r\n\r\n", [&](std::optional<LoopbackError> e) { sent = !e; });
    connection->cancel();
    time.runUntilIdle();
    EXPECT_TRUE(sent);
    EXPECT_EQ(browser->received(), "HTTP/1.1 400 Bad Request\r\n\r\n");
    EXPECT_TRUE(browser->isClosedByServer());
}

TEST_F(SimLoopbackNetworkTest, ResetAndCancelEndPendingReceivesWithTheirErrors) {
    SimLoopbackNetwork network;
    auto started = start(network);
    time.runUntilIdle();
    auto first = network.connect(started->listener->port());
    auto second = network.connect(started->listener->port());
    time.runUntilIdle();
    ASSERT_EQ(started->connections.size(), 2u);
    std::optional<LoopbackReceiveResult> reset;
    std::optional<LoopbackReceiveResult> cancelled;
    started->connections[0]->receive(1, 10, [&](LoopbackReceiveResult r) { reset = std::move(r); });
    started->connections[1]->receive(1, 10, [&](LoopbackReceiveResult r) { cancelled = std::move(r); });
    // A reset from the browser side ends the server's pending receive with connectionReset. Cancel
    // on the server's own connection ends its receive with cancelled. Both arrive only when the
    // queue runs.
    first->reset();
    started->connections[1]->cancel();
    time.runUntilIdle();
    ASSERT_TRUE(reset && reset->error);
    EXPECT_EQ(reset->error->code(), LoopbackErrorCode::connectionReset);
    ASSERT_TRUE(cancelled && cancelled->error);
    EXPECT_EQ(cancelled->error->code(), LoopbackErrorCode::cancelled);
}

TEST_F(SimLoopbackNetworkTest, CancelledListenerReportsItAndFreesThePort) {
    SimLoopbackNetwork network;
    // A fixed port is used so that a second makeListener on it is refused while this listener
    // holds it.
    auto started = start(network, 59433);
    time.runUntilIdle();
    EXPECT_FALSE(network.makeListener(59433));
    started->listener->cancel();
    time.runUntilIdle();
    // Cancel is the last reported state. After it, no connect reaches the port and the port can be
    // listened on again.
    EXPECT_EQ(started->states.back(), LoopbackListenerState::cancelled);
    EXPECT_FALSE(network.connect(59433));
    EXPECT_TRUE(network.makeListener(59433));
}

TEST_F(SimLoopbackNetworkTest, ScriptedFailuresAtCreationAndStart) {
    // A scripted start failure shows up as a single failed state, with no ready before it.
    SimLoopbackNetwork failing(failingAtStart(LoopbackError(LoopbackErrorCode::cannotListen, "no loopback interface")));
    auto started = start(failing);
    time.runUntilIdle();
    EXPECT_EQ(started->states, std::vector<LoopbackListenerState>{LoopbackListenerState::failed});
    SimLoopbackNetwork network;
    // failNextListener scripts exactly one refusal: the next makeListener fails and the one after
    // it succeeds.
    network.failNextListener(LoopbackError(LoopbackErrorCode::cannotListen, "scripted"));
    EXPECT_FALSE(network.makeListener());
    EXPECT_TRUE(network.makeListener());
}

} // namespace
