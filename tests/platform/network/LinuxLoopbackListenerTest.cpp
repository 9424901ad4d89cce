/*
 * Tests the Linux loopback listener end to end, with a plain blocking socket playing the browser.
 * The fixture opens a listener on port 0 so the system picks a free port. It waits for the ready
 * state and turns the listener's callbacks into `Outcome` values that each test waits on for at
 * most one second. Tests cover bounded receives, half-close and reset by the peer, cancelling a
 * connection or the listener, a large reply, and a port already in use.
 */
#include "platform/linux/network/LinuxLoopbackListener.h"

#include "tests/platform/network/NetworkTestHelpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::testsupport;
using namespace std::chrono_literals;

namespace {

// The browser's side: a plain blocking socket with a receive timeout, so a broken server fails the test quickly.
class Client {
public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return connected_; }
    // Loops because `send` may write only part of the bytes. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of SIGPIPE, and the loop then returns without reporting
    // it.
    void send(std::string_view bytes) {
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            auto sent = ::send(fd_, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            offset += static_cast<std::size_t>(sent);
        }
    }
    // SHUT_WR sends FIN but keeps the read side open, so the server sees end of input while it can
    // still reply.
    void finishSending() { ::shutdown(fd_, SHUT_WR); }
    // SO_LINGER on with a zero timeout makes close send RST instead of FIN. Setting `fd_` to -1
    // stops the destructor from closing it again.
    void reset() {
        linger abortive{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(fd_);
        fd_ = -1;
    }
    // Reads until the server closes (or the timeout).
    std::string readToEnd() {
        std::string all;
        char buffer[65536];
        while (true) {
            auto count = ::recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0)
                return all;
            all.append(buffer, static_cast<std::size_t>(count));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class LinuxLoopbackListenerTest : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("loopback-test");
    linux_host::LinuxLoopbackListenerFactory factory;
    std::shared_ptr<LoopbackListener> listener;
    // Handlers capture copies of these shared pointers rather than `this`.
    std::shared_ptr<Outcome<LoopbackListenerState>> ready = std::make_shared<Outcome<LoopbackListenerState>>();
    std::shared_ptr<Outcome<std::shared_ptr<LoopbackConnection>>> accepted =
        std::make_shared<Outcome<std::shared_ptr<LoopbackConnection>>>();

    // Both handlers are installed before `start`, so the ready state cannot be missed. The real
    // port is only checked once ready has arrived.
    void startListening() {
        auto made = factory.makeListener(0);
        ASSERT_TRUE(made) << made.error().what();
        listener = *made;
        auto readyOutcome = ready;
        listener->setStateHandler([readyOutcome](LoopbackListenerState state, std::optional<LoopbackError>) {
            if (state == LoopbackListenerState::ready)
                readyOutcome->set(state);
        });
        auto acceptedOutcome = accepted;
        listener->setNewConnectionHandler(
            [acceptedOutcome](std::shared_ptr<LoopbackConnection> connection) { acceptedOutcome->set(connection); });
        listener->start(*queue);
        ASSERT_TRUE(ready->waitFor(1s));
        ASSERT_NE(listener->port(), 0);
    }

    // Returns nullptr when no connection is accepted within a second, which the tests turn into a
    // failed assertion.
    std::shared_ptr<LoopbackConnection> acceptOne() {
        auto connection = accepted->waitFor(1s);
        return connection ? *connection : nullptr;
    }

    // If no result comes within a second, this returns a made-up connectionFailed error ("test
    // gave up"). A stuck receive then fails the error checks instead of hanging.
    static LoopbackReceiveResult receive(LoopbackConnection& connection, std::size_t minimum, std::size_t maximum) {
        auto outcome = std::make_shared<Outcome<LoopbackReceiveResult>>();
        connection.receive(minimum, maximum,
                           [outcome](LoopbackReceiveResult result) { outcome->set(std::move(result)); });
        return outcome->waitFor(1s).value_or(
            LoopbackReceiveResult{{}, false, LoopbackError(LoopbackErrorCode::connectionFailed, "test gave up")});
    }

    // nullopt means the send completed. A timeout becomes the same made-up connectionFailed error.
    static std::optional<LoopbackError> send(LoopbackConnection& connection, std::string bytes) {
        auto outcome = std::make_shared<Outcome<std::optional<LoopbackError>>>();
        connection.send(std::move(bytes), [outcome](std::optional<LoopbackError> error) { outcome->set(error); });
        return outcome->waitFor(1s).value_or(LoopbackError(LoopbackErrorCode::connectionFailed, "test gave up"));
    }
};

// Setting the minimum to the request's size makes the receive wait for the whole request. After
// the reply, `cancel` closes the connection, so `readToEnd` returns exactly the reply.
TEST_F(LinuxLoopbackListenerTest, ServesOneRequestAndClosesAfterTheReply) {
    startListening();
    Client browser(listener->port());
    ASSERT_TRUE(browser.connected());
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener->port()) + "\r\n\r\n";
    browser.send(request);
    auto connection = acceptOne();
    ASSERT_TRUE(connection);
    auto received = receive(*connection, request.size(), 4097);
    EXPECT_FALSE(received.error);
    EXPECT_EQ(received.bytes, request);
    EXPECT_EQ(send(*connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"), std::nullopt);
    connection->cancel();
    EXPECT_EQ(browser.readToEnd(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
}

// The 10000 bytes must come in several pieces of at most 4097 bytes each, so at least three
// receives, and none may come back empty or in error.
TEST_F(LinuxLoopbackListenerTest, ReceiveNeverReturnsMoreThanItsMaximum) {
    startListening();
    Client browser(listener->port());
    browser.send(std::string(10000, 'p'));
    auto connection = acceptOne();
    ASSERT_TRUE(connection);
    std::size_t total = 0;
    while (total < 10000) {
        auto piece = receive(*connection, 1, 4097);
        ASSERT_FALSE(piece.error);
        ASSERT_FALSE(piece.bytes.empty());
        EXPECT_LE(piece.bytes.size(), 4097u);
        total += piece.bytes.size();
    }
    EXPECT_EQ(total, 10000u);
}

// Only 7 bytes and a FIN arrive against a minimum of 100. The receive must return early with those
// 7 bytes and `isComplete` set, rather than waiting for more.
TEST_F(LinuxLoopbackListenerTest, HalfClosedPeerIsReportedAsComplete) {
    startListening();
    Client browser(listener->port());
    browser.send("partial");
    browser.finishSending();
    auto connection = acceptOne();
    ASSERT_TRUE(connection);
    auto first = receive(*connection, 100, 4097);
    EXPECT_EQ(first.bytes, "partial");
    EXPECT_TRUE(first.isComplete);
    EXPECT_FALSE(first.error);
}

// Reading the "x" first ensures the connection is established before the RST.
TEST_F(LinuxLoopbackListenerTest, ResetByThePeerFailsTheReceive) {
    startListening();
    Client browser(listener->port());
    auto connection = acceptOne();
    ASSERT_TRUE(connection);
    browser.send("x");
    auto first = receive(*connection, 1, 10);
    EXPECT_EQ(first.bytes, "x");
    browser.reset();
    auto after = receive(*connection, 1, 10);
    // A reset either fails the read or ends the stream, depending on what the kernel saw first.
    EXPECT_TRUE((after.error && after.error->code() == LoopbackErrorCode::connectionReset) || after.isComplete);
}

// With nothing sent, the pending receive can end only through `cancel`. It must fail with
// cancelled, and the browser then sees the connection close with no bytes.
TEST_F(LinuxLoopbackListenerTest, CancellingAConnectionFailsItsPendingReceiveAndClosesIt) {
    startListening();
    Client browser(listener->port());
    auto connection = acceptOne();
    ASSERT_TRUE(connection);
    auto pending = std::make_shared<Outcome<LoopbackReceiveResult>>();
    connection->receive(1, 4097, [pending](LoopbackReceiveResult result) { pending->set(std::move(result)); });
    connection->cancel();
    auto result = pending->waitFor(1s);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->code(), LoopbackErrorCode::cancelled);
    EXPECT_EQ(browser.readToEnd(), "");
}

// The state handler is replaced after start to watch for the cancelled state. A second client is
// refused, while the already accepted connection still carries data both ways.
TEST_F(LinuxLoopbackListenerTest, CancelledListenerRefusesNewConnectionsWhileOpenOnesGoOn) {
    startListening();
    auto port = listener->port();
    Client first(port);
    auto connection = acceptOne();
    ASSERT_TRUE(connection);
    auto cancelled = std::make_shared<Outcome<bool>>();
    listener->setStateHandler([cancelled](LoopbackListenerState state, std::optional<LoopbackError>) {
        if (state == LoopbackListenerState::cancelled)
            cancelled->set(true);
    });
    listener->cancel();
    ASSERT_TRUE(cancelled->waitFor(1s));
    Client second(port);
    EXPECT_FALSE(second.connected());
    first.send("still here");
    EXPECT_EQ(receive(*connection, 10, 100).bytes, "still here");
    EXPECT_EQ(send(*connection, "bye"), std::nullopt);
    connection->cancel();
    EXPECT_EQ(first.readToEnd(), "bye");
}

// The 1 MiB send's completion handler cancels the connection, so `readToEnd` ends at close. It
// captures `connection` to keep it alive. Reading before waiting on `done` keeps the client
// draining the socket while the listener writes.
TEST_F(LinuxLoopbackListenerTest, LargeReplyIsSentCompletely) {
    startListening();
    Client browser(listener->port());
    auto connection = acceptOne();
    ASSERT_TRUE(connection);
    std::string reply(1 << 20, 'r');
    auto done = std::make_shared<Outcome<std::optional<LoopbackError>>>();
    connection->send(reply, [done, connection](std::optional<LoopbackError> error) {
        done->set(error);
        connection->cancel();
    });
    EXPECT_EQ(browser.readToEnd().size(), reply.size());
    auto outcome = done->waitFor(1s);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
}

// A second listener asked for a port already held by the first must fail with addressInUse rather
// than share it.
TEST_F(LinuxLoopbackListenerTest, ChosenPortInUseIsRefused) {
    startListening();
    auto second = factory.makeListener(listener->port());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code(), LoopbackErrorCode::addressInUse);
}

} // namespace
