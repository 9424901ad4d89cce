#pragma once

#include "platform/network/WebSocket.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::platform::sim {

class SimWebSocketLink;

// The server side of one simulated WebSocket connection, for the endpoint's script and the test's assertions.
class SimWebSocketPeer {
public:
    explicit SimWebSocketPeer(std::shared_ptr<SimWebSocketLink> link);

    const WebSocketRequest& request() const;
    // Sends to the client after `delay` of virtual time.
    void send(WebSocketMessage message, concurrency::Duration delay = concurrency::Duration::zero());
    // A close handshake started by the server.
    void close(std::uint16_t code, std::string reason = {},
               concurrency::Duration delay = concurrency::Duration::zero());
    // The connection breaks without a close frame.
    void drop(concurrency::Duration delay = concurrency::Duration::zero());

    std::vector<WebSocketMessage> received() const;
    std::optional<std::uint16_t> clientCloseCode() const;
    bool isOpen() const;

private:
    std::shared_ptr<SimWebSocketLink> link_;
};

// How a simulated endpoint behaves. The upgrade takes `connectDelay`; a `connectFailure` (rejected upgrade, TLS
// failure, ...) ends the attempt after that delay instead; a delay longer than the request's timeout times out.
struct SimWebSocketEndpoint {
    concurrency::Duration connectDelay{0};
    std::optional<WebSocketError> connectFailure;
    std::function<void(SimWebSocketPeer&)> onOpen;
    // Called for each client message; without it the endpoint echoes.
    std::function<void(SimWebSocketPeer&, const WebSocketMessage&)> onMessage;
};

// The far side of every simulated WebSocket. Endpoints are keyed like HTTP routes: a path ("/v1/vivora/realtime",
// any host) or a URL without query. A connection to an unknown endpoint is rejected with 404.
class SimWebSocketNetwork {
public:
    void endpoint(std::string key, SimWebSocketEndpoint endpoint);
    std::vector<SimWebSocketPeer> peers() const;

    // Used by the simulated client.
    std::optional<SimWebSocketEndpoint> endpointFor(const std::string& url) const;
    void addPeer(std::shared_ptr<SimWebSocketLink> link);

private:
    mutable std::mutex mutex_;
    std::map<std::string, SimWebSocketEndpoint> endpoints_;
    std::vector<std::shared_ptr<SimWebSocketLink>> links_;
};

// WebSocket connections against a SimWebSocketNetwork, on the virtual time of the executor given at connect.
class SimWebSocketClient final : public WebSocketClient {
public:
    explicit SimWebSocketClient(SimWebSocketNetwork& network) : network_(network) {}
    std::shared_ptr<WebSocketConnection> connect(WebSocketRequest request, concurrency::Executor& executor) override;

private:
    SimWebSocketNetwork& network_;
};

} // namespace orvane::platform::sim
