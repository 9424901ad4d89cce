#pragma once

#include "platform/network/WebSocket.h"

#include <memory>

namespace orvane::platform::linux_host {

// WebSocket connections on Boost.Beast over OpenSSL, all driven by one I/O thread owned by the client, started with its
// first connection. wss:// verifies the server's certificate chain and name (or IP address) against the system's trust
// store or the configured certificates; SNI is sent for names. The proxies of the environment are taken as for HTTP
// (HttpProxySettings, read at each connection): the connection runs in the proxy's CONNECT or SOCKS5 tunnel. A
// connection keeps reading while it is open so that pings and a peer's close are answered at once; messages wait in the
// connection until received. Destroying the client cancels every connection it made.
class BeastWebSocketClient final : public WebSocketClient {
public:
    explicit BeastWebSocketClient(WebSocketClientConfiguration configuration = {});
    ~BeastWebSocketClient() override;
    BeastWebSocketClient(const BeastWebSocketClient&) = delete;
    BeastWebSocketClient& operator=(const BeastWebSocketClient&) = delete;

    std::shared_ptr<WebSocketConnection> connect(WebSocketRequest request, concurrency::Executor& executor) override;

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace orvane::platform::linux_host
