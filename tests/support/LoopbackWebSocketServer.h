#pragma once

#include "platform/network/HttpHeaders.h"
#include "tests/support/TestCertificateAuthority.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testsupport {

struct WebSocketFrame {
    bool binary = false;
    std::string data;
    friend bool operator==(const WebSocketFrame&, const WebSocketFrame&) = default;
};

// What the server does after receiving one message.
struct WebSocketServerReply {
    std::vector<WebSocketFrame> send;
    std::optional<std::pair<std::uint16_t, std::string>> close; // close handshake with this code and reason
    bool drop = false;                                          // cut the connection without a close frame
    // With `close`: send the close frame, then cut the connection at once, without waiting for the client's close
    // frame and without a TLS close_notify.
    bool dropAfterCloseFrame = false;
};

struct LoopbackWebSocketServerOptions {
    std::optional<TestCertificate> tls;   // wss:// when present
    int rejectUpgradeWithStatus = 0;      // answer the upgrade with this HTTP status instead of 101
    bool stallUpgrade = false;            // accept the connection and never answer the upgrade
    std::vector<WebSocketFrame> greeting; // sent right after the upgrade
    // Decides the answer to each message; without it the server echoes (text stays text, binary stays binary).
    std::function<WebSocketServerReply(const WebSocketFrame&)> onMessage;
    // The loopback address to listen on (another than 127.0.0.1 is one a proxy is not skipped for).
    std::string address = "127.0.0.1";
};

// What the server saw on one connection.
struct WebSocketServerConnection {
    std::string target;
    platform::HttpHeaders upgradeHeaders;
    std::vector<WebSocketFrame> received;
    std::optional<std::uint16_t> clientCloseCode; // the code of the client's close frame, if it sent one
    std::string clientCloseReason;
    bool ended = false;
};

// A WebSocket server on 127.0.0.1 (ephemeral port) for the streaming tests; plain or TLS with a test certificate.
class LoopbackWebSocketServer {
public:
    explicit LoopbackWebSocketServer(LoopbackWebSocketServerOptions options = {});
    ~LoopbackWebSocketServer();
    LoopbackWebSocketServer(const LoopbackWebSocketServer&) = delete;
    LoopbackWebSocketServer& operator=(const LoopbackWebSocketServer&) = delete;

    std::uint16_t port() const;
    // "ws(s)://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path) const;

    std::vector<WebSocketServerConnection> connections() const;
    // Waits until `predicate` holds for the recorded connections.
    bool waitUntil(const std::function<bool(const std::vector<WebSocketServerConnection>&)>& predicate,
                   std::chrono::milliseconds timeout) const;

    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvane::testsupport
