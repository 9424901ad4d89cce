/*
 * Drives the client end to end against a loopback WebSocket server in the same process, over TLS
 * with certificates from a test authority and over plain TCP. The fixture owns a runtime, a serial
 * queue that receives each connection's callbacks, the authority and a client that trusts it. Its
 * helpers turn each asynchronous callback into a blocking wait capped at kBeastEventBound, and
 * they report a synthetic timedOut error when nothing arrives. The tests cover round trips, the
 * order of sends queued before open, closes from either side, dropped links, oversized messages,
 * connect failures, cancellation and client lifetime, partly through parameterized case tables.
 */
#include "platform/linux/network/BeastWebSocketClient.h"

#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/LoopbackWebSocketServer.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/UnusedLoopbackPort.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

using namespace orvane;
using namespace orvane::platform;
using namespace orvane::testsupport;
using namespace std::chrono_literals;

namespace {

// How long a test waits for something that must happen: only a hung exchange waits this long, and under the sanitizers
// on a loaded machine a TLS handshake can take seconds.
constexpr auto kBeastEventBound = std::chrono::seconds(30);

using Received = std::expected<WebSocketMessage, WebSocketError>;
using Completed = std::optional<WebSocketError>;

// A completion that arrived and carried no error.
bool succeeded(const std::optional<Completed>& outcome) {
    // The outer optional is empty when the wait ran out of time, and an empty inner optional means
    // the operation finished without error, so both checks must pass.
    return outcome && !*outcome;
}

// Members are built in declaration order and destroyed in reverse, so the client goes before the
// authority, the queue and the runtime.
class BeastWebSocketClientTest : public ::testing::Test {
protected:
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> queue = runtime.makeSerialQueue("websocket-test");
    TestCertificateAuthority authority;
    // The client trusts only this authority's certificate, so any server whose certificate another
    // authority signed fails the TLS handshake, as the untrusted case shows.
    linux_host::BeastWebSocketClient client{WebSocketClientConfiguration{authority.certificatePem()}};

    // Each call issues a fresh server certificate signed by the fixture's authority; setting tls
    // is what makes the server speak wss.
    LoopbackWebSocketServerOptions secureOptions() const {
        LoopbackWebSocketServerOptions options;
        options.tls = authority.issueServerCertificate();
        return options;
    }

    // connect returns at once and the open finishes later on the queue. The timeout defaults to
    // the test bound, so only a case that passes a shorter one can hit it.
    std::shared_ptr<WebSocketConnection> connect(std::string url, HttpHeaders headers = {},
                                                 concurrency::Duration timeout = kBeastEventBound) {
        WebSocketRequest request;
        request.url = std::move(url);
        request.headers = std::move(headers);
        request.timeout = timeout;
        return client.connect(std::move(request), *queue);
    }

    // The Outcome is shared with the callback so that it stays alive even if the wait gives up and
    // this frame returns before the callback runs. It returns nullopt on a successful open and
    // otherwise an error.
    static Completed opened(WebSocketConnection& connection) {
        auto outcome = std::make_shared<Outcome<Completed>>();
        connection.whenOpen([outcome](Completed result) { outcome->set(std::move(result)); });
        return outcome->waitFor(kBeastEventBound)
            .value_or(WebSocketError(WebSocketErrorCode::timedOut, "test gave up"));
    }

    // Same waiting pattern as opened: nullopt means the send completed, and an error comes from
    // the client or from the synthetic timeout.
    static Completed send(WebSocketConnection& connection, WebSocketMessage message) {
        auto outcome = std::make_shared<Outcome<Completed>>();
        connection.send(std::move(message), [outcome](Completed result) { outcome->set(std::move(result)); });
        return outcome->waitFor(kBeastEventBound)
            .value_or(WebSocketError(WebSocketErrorCode::timedOut, "test gave up"));
    }

    // Yields the next message or the error that ended receiving; a timeout is wrapped in
    // std::unexpected to fit the same type.
    [[nodiscard]] static Received receive(WebSocketConnection& connection) {
        auto outcome = std::make_shared<Outcome<Received>>();
        connection.receive([outcome](Received result) { outcome->set(std::move(result)); });
        return outcome->waitFor(kBeastEventBound)
            .value_or(std::unexpected(WebSocketError(WebSocketErrorCode::timedOut, "test gave up")));
    }
};

TEST_F(BeastWebSocketClientTest, TextAndBinaryMessagesRoundTripOverTlsWithTheUpgradeHeader) {
    LoopbackWebSocketServer server(secureOptions());
    // The Authorization header must reach the server in the upgrade request itself, which is
    // checked through the server's record below.
    auto connection = connect(server.url("/v1/vivora/realtime"), {{"Authorization", "Bearer token-1"}});
    ASSERT_EQ(opened(*connection), std::nullopt);
    EXPECT_EQ(connection->state(), WebSocketState::open);
    EXPECT_EQ(send(*connection, WebSocketMessage::text("{\"message_type\":\"session_config\"}")), std::nullopt);
    // The explicit length of 4 keeps every byte, because the literal starts with a null byte where
    // the C-string constructor would stop.
    std::string binary("\x00\x01\xff\x10", 4);
    EXPECT_EQ(send(*connection, WebSocketMessage::binary(binary)), std::nullopt);
    // The default server echoes each message, so the two receives return what was sent, in order
    // and with the text or binary kind kept.
    auto first = receive(*connection);
    auto second = receive(*connection);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, WebSocketMessage::text("{\"message_type\":\"session_config\"}"));
    EXPECT_EQ(*second, WebSocketMessage::binary(binary));
    // The server records each accepted connection with its request target and upgrade headers.
    auto seen = server.connections();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/v1/vivora/realtime");
    EXPECT_EQ(seen[0].upgradeHeaders.get("Authorization"), "Bearer token-1");
}

TEST_F(BeastWebSocketClientTest, PlainWebSocketWorksToo) {
    LoopbackWebSocketServer server;
    // No wait for open here: a send issued while the connection is still opening is held until it
    // opens.
    auto connection = connect(server.url("/plain?x=1"));
    EXPECT_EQ(send(*connection, WebSocketMessage::text("hello")), std::nullopt);
    auto echoed = receive(*connection);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->data, "hello");
    EXPECT_EQ(server.connections().at(0).target, "/plain?x=1");
}

TEST_F(BeastWebSocketClientTest, MessagesSentBeforeTheConnectionOpensGoOutInOrder) {
    LoopbackWebSocketServer server(secureOptions());
    auto connection = connect(server.url("/"));
    auto a = std::make_shared<Outcome<Completed>>();
    auto b = std::make_shared<Outcome<Completed>>();
    // Both sends are made before the open completes; each completion is awaited first, then the
    // echoes show the wire order was a before b.
    connection->send(WebSocketMessage::text("a"), [a](Completed r) { a->set(r); });
    connection->send(WebSocketMessage::text("b"), [b](Completed r) { b->set(r); });
    EXPECT_TRUE(succeeded(a->waitFor(kBeastEventBound)));
    EXPECT_TRUE(succeeded(b->waitFor(kBeastEventBound)));
    EXPECT_EQ(receive(*connection)->data, "a");
    EXPECT_EQ(receive(*connection)->data, "b");
}

TEST_F(BeastWebSocketClientTest, ClosingWithNormalClosureSendsCode1000) {
    LoopbackWebSocketServer server(secureOptions());
    auto connection = connect(server.url("/"));
    ASSERT_EQ(opened(*connection), std::nullopt);
    // Close code 1000 is sent to the server; after this, a receive fails with closed instead of
    // waiting.
    connection->close(WebSocketCloseCode::normalClosure);
    auto after = receive(*connection);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().code(), WebSocketErrorCode::closed);
    // Waits until the predicate holds over the server's recorded connections or the bound passes;
    // ended marks that the server has seen that connection finish.
    EXPECT_TRUE(server.waitUntil([](const auto& c) { return !c.empty() && c[0].ended; }, kBeastEventBound));
    EXPECT_EQ(server.connections().at(0).clientCloseCode, WebSocketCloseCode::normalClosure);
    EXPECT_EQ(connection->state(), WebSocketState::closed);
    // A send after close fails with closed instead of being queued.
    auto late = send(*connection, WebSocketMessage::text("late"));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->code(), WebSocketErrorCode::closed);
}

TEST_F(BeastWebSocketClientTest, PeerCloseCodeAndReasonReachTheReceiverAfterEarlierMessages) {
    auto options = secureOptions();
    // In a greeting entry the first field picks binary when true, so this is one text message sent
    // right after the upgrade.
    options.greeting = {{false, "welcome"}};
    options.onMessage = [](const WebSocketFrame&) {
        // The reply holds messages to send, an optional close code and reason, and whether to drop
        // the connection; here one text message, then close 4001 with reason quota, without a
        // drop.
        return WebSocketServerReply{
            {{false, "last words"}}, std::make_pair(std::uint16_t{4001}, std::string("quota")), false};
    };
    LoopbackWebSocketServer server(options);
    auto connection = connect(server.url("/"));
    // The greeting arrives before the client sends anything.
    EXPECT_EQ(receive(*connection)->data, "welcome");
    EXPECT_EQ(send(*connection, WebSocketMessage::text("chunk")), std::nullopt);
    EXPECT_EQ(receive(*connection)->data, "last words");
    // The close frame comes after the earlier message, so it appears only on the next receive, as
    // a closed error carrying the peer's code.
    auto closed = receive(*connection);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code(), WebSocketErrorCode::closed);
    EXPECT_EQ(closed.error().closeCode(), 4001);
    // The peer's code and reason stay readable on the connection after receiving has ended.
    EXPECT_EQ(connection->peerCloseCode(), 4001);
    EXPECT_EQ(connection->peerCloseReason(), "quota");
}

TEST_F(BeastWebSocketClientTest, DroppedConnectionIsReportedAsLost) {
    auto options = secureOptions();
    // No messages, no close frame, and a drop: the server cuts the link, which the client reports
    // as connectionLost, not closed.
    options.onMessage = [](const WebSocketFrame&) { return WebSocketServerReply{{}, std::nullopt, true}; };
    LoopbackWebSocketServer server(options);
    auto connection = connect(server.url("/"));
    EXPECT_EQ(send(*connection, WebSocketMessage::text("x")), std::nullopt);
    auto lost = receive(*connection);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().code(), WebSocketErrorCode::connectionLost);
}

// A server may send its close frame and cut the connection at once, without waiting for ours and without a TLS
// close_notify. The close code and reason it sent are what the connection reports, not a lost connection.
class BeastAbruptPeerCloseTest : public BeastWebSocketClientTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BeastAbruptPeerCloseTest, ReportsTheCloseCodeAndReasonOfAPeerThatDropsRightAfterItsCloseFrame) {
    // A true parameter runs the case over TLS and false runs it over plain TCP.
    auto options = GetParam() ? secureOptions() : LoopbackWebSocketServerOptions{};
    options.onMessage = [](const WebSocketFrame&) {
        WebSocketServerReply reply{{{false, "last words"}}, std::make_pair(std::uint16_t{4003}, "quota"), false};
        // The server sends its close frame and then cuts the connection without waiting for the
        // client's reply.
        reply.dropAfterCloseFrame = true;
        return reply;
    };
    LoopbackWebSocketServer server(options);
    auto connection = connect(server.url("/"));
    EXPECT_EQ(send(*connection, WebSocketMessage::text("chunk")), std::nullopt);
    EXPECT_EQ(receive(*connection)->data, "last words");
    auto closed = receive(*connection);
    ASSERT_FALSE(closed);
    // The description is printed only when the check fails, to show what the client reported in
    // place of closed.
    EXPECT_EQ(closed.error().code(), WebSocketErrorCode::closed) << closed.error().description();
    EXPECT_EQ(closed.error().closeCode(), 4003);
    EXPECT_EQ(connection->peerCloseCode(), 4003);
    EXPECT_EQ(connection->peerCloseReason(), "quota");
}

// The name generator gives each instance a Tls or PlainTcp suffix.
INSTANTIATE_TEST_SUITE_P(Transports, BeastAbruptPeerCloseTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Tls" : "PlainTcp"; });

// Sizes and limits are in bytes; each greeting entry becomes a binary message of that many bytes
// sent right after the upgrade.
struct OversizedCase {
    const char* name;
    bool secure;
    std::vector<std::size_t> greeting; // sizes of the binary messages the server sends first
    // This value becomes the request's maximumMessageBytes.
    std::size_t maximumMessageBytes;
    std::size_t deliveredFirst; // messages within the limit that arrive before the error
};

// googletest calls this to print a parameter, so failures show the case name instead of raw struct
// bytes.
void PrintTo(const OversizedCase& c, std::ostream* out) {
    *out << c.name;
}

class BeastOversizedMessageTest : public BeastWebSocketClientTest,
                                  public ::testing::WithParamInterface<OversizedCase> {};

// However the oversized message arrives — in one read, across several reads of one frame, or across fragments — the
// connection fails with messageTooBig and the server gets close code 1009.
TEST_P(BeastOversizedMessageTest, FailsTheConnectionWithCode1009) {
    auto options = GetParam().secure ? secureOptions() : LoopbackWebSocketServerOptions{};
    for (std::size_t size : GetParam().greeting)
        options.greeting.push_back({true, std::string(size, 'g')});
    LoopbackWebSocketServer server(options);
    WebSocketRequest request;
    request.url = server.url("/");
    // For example, a 2048-byte message against a 1024-byte limit fails on the first read of about
    // 1.5 KiB. With a limit of 2000, that read passes and a later read of the same frame crosses
    // it. A 6000-byte message against 5000 passes the first 4 KiB fragment and fails on the next.
    request.maximumMessageBytes = GetParam().maximumMessageBytes;
    auto connection = client.connect(request, *queue);
    // Messages up to the limit arrive first; in the exactly-at-limit case, 2048 bytes against 2048
    // is delivered and the following 4000-byte message fails.
    for (std::size_t i = 0; i < GetParam().deliveredFirst; ++i) {
        auto message = receive(*connection);
        ASSERT_TRUE(message) << message.error().what();
        EXPECT_EQ(message->data.size(), GetParam().greeting[i]);
    }
    auto result = receive(*connection);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), WebSocketErrorCode::messageTooBig) << result.error().what();
    // The connection is already closed when the failing receive returns, not merely erroring.
    EXPECT_EQ(connection->state(), WebSocketState::closed);
    EXPECT_TRUE(server.waitUntil([](const auto& c) { return !c.empty() && c[0].ended; }, kBeastEventBound));
    // The client sends close code 1009 for a message that is too big.
    EXPECT_EQ(server.connections().at(0).clientCloseCode, WebSocketCloseCode::messageTooBig);
    // Later sends report the same messageTooBig error that ended the connection.
    auto late = send(*connection, WebSocketMessage::text("late"));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->code(), WebSocketErrorCode::messageTooBig);
}

// The server sends a message of up to 4 KiB as one frame in one TLS record and a larger one as 4 KiB fragments; the
// client's first read of a frame takes about 1.5 KiB of it.
INSTANTIATE_TEST_SUITE_P(Pieces, BeastOversizedMessageTest,
                         ::testing::Values(OversizedCase{"LimitPassedInTheFirstRead", true, {2048}, 1024, 0},
                                           OversizedCase{
                                               "LimitPassedInALaterReadOfTheSameFrame", true, {2048}, 2000, 0},
                                           OversizedCase{"OneByteOverTheLimit", true, {2049}, 2048, 0},
                                           OversizedCase{"LimitPassedInALaterFragment", true, {6000}, 5000, 0},
                                           OversizedCase{"AfterAMessageExactlyAtTheLimit", true, {2048, 4000}, 2048, 1},
                                           OversizedCase{"PlainWebSocket", false, {6000}, 5000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BeastWebSocketClientTest, CancelEndsPendingReceivesAndDropsTheConnection) {
    LoopbackWebSocketServer server(secureOptions());
    auto connection = connect(server.url("/"));
    ASSERT_EQ(opened(*connection), std::nullopt);
    auto pending = std::make_shared<Outcome<Received>>();
    connection->receive([pending](Received r) { pending->set(std::move(r)); });
    // Cancel is called while a receive is pending; that receive must finish with cancelled instead
    // of being left waiting.
    connection->cancel();
    auto result = pending->waitFor(kBeastEventBound);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().code(), WebSocketErrorCode::cancelled);
    EXPECT_TRUE(server.waitUntil([](const auto& c) { return !c.empty() && c[0].ended; }, kBeastEventBound));
    // The server's connection ended without a close code from the client, so cancel drops the link
    // without a closing handshake.
    EXPECT_FALSE(server.connections().at(0).clientCloseCode);
}

TEST_F(BeastWebSocketClientTest, DroppingTheConnectionClosesIt) {
    LoopbackWebSocketServer server;
    {
        // The test holds the only shared pointer it gets back; leaving the block releases it, and
        // the server must then see the connection end.
        auto connection = connect(server.url("/"));
        ASSERT_EQ(opened(*connection), std::nullopt);
    }
    EXPECT_TRUE(server.waitUntil([](const auto& c) { return !c.empty() && c[0].ended; }, kBeastEventBound));
}

// makeServer may be empty when a case needs no server, and url then receives a null pointer that
// those cases' lambdas ignore.
struct ConnectFailureCase {
    const char* name;
    std::function<std::unique_ptr<LoopbackWebSocketServer>(const TestCertificateAuthority&)> makeServer;
    std::function<std::string(LoopbackWebSocketServer*)> url;
    HttpHeaders headers;
    WebSocketErrorCode expected;
    // The HTTP status is expected only when the server answered the upgrade with a refusal.
    std::optional<int> httpStatus;
    // Long enough that only the case about a stalled upgrade ever reaches it, even on a loaded machine.
    std::chrono::milliseconds openTimeout = kBeastEventBound;
};

// Cases show up by name in test listings.
void PrintTo(const ConnectFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class BeastConnectFailureTest : public BeastWebSocketClientTest,
                                public ::testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(BeastConnectFailureTest, ConnectFailsWithATypedError) {
    // The server is declared before the connection, so it outlives it through the whole test.
    auto server = GetParam().makeServer ? GetParam().makeServer(authority) : nullptr;
    auto connection = connect(GetParam().url(server.get()), GetParam().headers, GetParam().openTimeout);
    // ASSERT_TRUE here means the open reported an error rather than succeeding.
    auto result = opened(*connection);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->code(), GetParam().expected) << result->what();
    EXPECT_EQ(result->httpStatus(), GetParam().httpStatus);
    // After a failed open, a receive reports the same error code as the open.
    auto receiving = receive(*connection);
    ASSERT_FALSE(receiving);
    EXPECT_EQ(receiving.error().code(), GetParam().expected);
}

std::unique_ptr<LoopbackWebSocketServer> rejecting(const TestCertificateAuthority& authority) {
    LoopbackWebSocketServerOptions options;
    options.tls = authority.issueServerCertificate();
    // The TLS handshake succeeds, but the upgrade is answered with 403, which the client reports
    // as handshakeRejected with that status.
    options.rejectUpgradeWithStatus = 403;
    return std::make_unique<LoopbackWebSocketServer>(options);
}

std::unique_ptr<LoopbackWebSocketServer> stalling(const TestCertificateAuthority& authority) {
    LoopbackWebSocketServerOptions options;
    options.tls = authority.issueServerCertificate();
    // TLS completes, but the upgrade never gets an answer, so only the case's 200 ms open timeout
    // ends it, well below the test's own bound.
    options.stallUpgrade = true;
    return std::make_unique<LoopbackWebSocketServer>(options);
}

// The certificate comes from a second authority that the client does not trust; the fixture's
// authority parameter is not used.
std::unique_ptr<LoopbackWebSocketServer> untrusted(const TestCertificateAuthority&) {
    TestCertificateAuthority stranger("Stranger CA");
    LoopbackWebSocketServerOptions options;
    options.tls = stranger.issueServerCertificate();
    return std::make_unique<LoopbackWebSocketServer>(options);
}

// Dereferences without a null check, so it is paired only with cases that build a server.
std::string serverUrl(LoopbackWebSocketServer* server) {
    return server->url("/");
}

// The cases without a server fail before any exchange: an unused loopback port gives
// cannotConnect, an https scheme gives invalidUrl, and a header value holding a line break gives
// invalidHeader, so it is refused rather than sent.
INSTANTIATE_TEST_SUITE_P(
    Failures, BeastConnectFailureTest,
    ::testing::Values(
        ConnectFailureCase{"RejectedUpgrade", rejecting, serverUrl, {}, WebSocketErrorCode::handshakeRejected, 403},
        ConnectFailureCase{
            "ServerNeverAnswersTheUpgrade", stalling, serverUrl, {}, WebSocketErrorCode::timedOut, std::nullopt, 200ms},
        ConnectFailureCase{
            "UntrustedCertificate", untrusted, serverUrl, {}, WebSocketErrorCode::tlsFailure, std::nullopt},
        ConnectFailureCase{
            "NothingListening",
            nullptr,
            [](LoopbackWebSocketServer*) { return "ws://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/"; },
            {},
            WebSocketErrorCode::cannotConnect,
            std::nullopt},
        ConnectFailureCase{"HttpsSchemeIsNotAWebSocketUrl",
                           nullptr,
                           [](LoopbackWebSocketServer*) { return std::string("https://127.0.0.1/"); },
                           {},
                           WebSocketErrorCode::invalidUrl,
                           std::nullopt},
        ConnectFailureCase{
            "HeaderWithLineBreak", nullptr, [](LoopbackWebSocketServer*) { return std::string("wss://127.0.0.1:1/"); },
            HttpHeaders{{"Authorization", "Bearer x\r\nX-Evil: 1"}}, WebSocketErrorCode::invalidHeader, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The TLS context is made at the first secure connection: trusted certificates OpenSSL cannot read fail each wss
// connection with a typed error rather than the client, and plain connections never need them.
TEST(BeastWebSocketClientTrust, UnreadableTrustedCertificatesFailSecureConnectionsOnly) {
    concurrency::RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("websocket-test");
    TestCertificateAuthority authority;
    LoopbackWebSocketServerOptions secure;
    secure.tls = authority.issueServerCertificate();
    LoopbackWebSocketServer secureServer(secure);
    LoopbackWebSocketServer plainServer;
    // The client is given a trusted-certificate string that cannot be parsed as a certificate.
    linux_host::BeastWebSocketClient client{WebSocketClientConfiguration{std::string("not a certificate")}};
    // The result is an optional holding the open outcome; it is empty only if nothing arrived
    // within the bound.
    auto openOutcome = [&](const std::string& url) {
        WebSocketRequest request;
        request.url = url;
        request.timeout = kBeastEventBound;
        auto connection = client.connect(std::move(request), *queue);
        auto outcome = std::make_shared<Outcome<Completed>>();
        connection->whenOpen([outcome](Completed result) { outcome->set(std::move(result)); });
        return outcome->waitFor(kBeastEventBound);
    };
    // Two attempts show that each secure connection gets the typed tlsFailure again, not only the
    // first one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto refused = openOutcome(secureServer.url("/"));
        ASSERT_TRUE(refused && *refused) << "attempt " << attempt;
        EXPECT_EQ((*refused)->code(), WebSocketErrorCode::tlsFailure) << (*refused)->what();
    }
    // A plain connection on the same client still opens, since it never needs the trusted
    // certificates.
    EXPECT_TRUE(succeeded(openOutcome(plainServer.url("/"))));
}

// The I/O thread starts with the first connection (every other test here connects through it): a client that never
// connects costs no thread, and goes away all the same.
TEST(BeastWebSocketClientLifetime, AClientThatNeverConnectsStartsNoThread) {
    // On Linux each entry under /proc/self/task is one thread of this process, so the count is the
    // live thread total.
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    const auto before = threads();
    {
        linux_host::BeastWebSocketClient client;
        // Constructing the client adds no thread.
        EXPECT_EQ(threads(), before);
    }
    // Destroying a client that never started a thread leaves the count unchanged.
    EXPECT_EQ(threads(), before);
}

TEST(BeastWebSocketClientLifetime, DestroyingTheClientCancelsItsConnections) {
    concurrency::RealTimeRuntime runtime;
    auto queue = runtime.makeSerialQueue("websocket-test");
    LoopbackWebSocketServer server;
    std::shared_ptr<WebSocketConnection> connection;
    auto pending = std::make_shared<Outcome<Received>>();
    {
        linux_host::BeastWebSocketClient client;
        WebSocketRequest request;
        request.url = server.url("/");
        // The connection pointer is held outside the block, so the connection outlives the client
        // that made it.
        connection = client.connect(request, *queue);
        auto open = std::make_shared<Outcome<Completed>>();
        connection->whenOpen([open](Completed r) { open->set(r); });
        ASSERT_TRUE(succeeded(open->waitFor(kBeastEventBound)));
        // This receive is still pending when the client is destroyed at the end of the block.
        connection->receive([pending](Received r) { pending->set(std::move(r)); });
    }
    // Destroying the client ends the pending receive with cancelled.
    auto result = pending->waitFor(kBeastEventBound);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().code(), WebSocketErrorCode::cancelled);
    auto late = std::make_shared<Outcome<Completed>>();
    // A send on a connection whose client is gone fails with cancelled instead of being queued.
    connection->send(WebSocketMessage::text("late"), [late](Completed r) { late->set(r); });
    auto lateResult = late->waitFor(kBeastEventBound);
    ASSERT_TRUE(lateResult && *lateResult);
    EXPECT_EQ((*lateResult)->code(), WebSocketErrorCode::cancelled);
}

} // namespace
