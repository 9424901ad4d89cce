#pragma once

#include "platform/network/LoopbackListener.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::platform::sim {

class SimLoopbackPipe;

// The browser's end of a simulated loopback connection. Everything it does reaches the server on the listener's
// executor, in order.
class SimLoopbackClient {
public:
    explicit SimLoopbackClient(std::shared_ptr<SimLoopbackPipe> pipe) : pipe_(std::move(pipe)) {}

    void send(std::string bytes);
    // Half-closes: the server's next receive reports the end of the stream once it has read what was sent.
    void finishSending();
    // An abortive close: the server's pending and later receives fail with `connectionReset`.
    void reset();

    // Everything the server has sent so far.
    std::string received() const;
    // The server cancelled the connection.
    bool isClosedByServer() const;

private:
    std::shared_ptr<SimLoopbackPipe> pipe_;
};

// Simulated loopback listeners on virtual time, and the browser side that connects to them. Ports are handed out
// from 49152 upwards; asking for a port in use fails with `addressInUse`.
class SimLoopbackNetwork final : public LoopbackListenerFactory {
public:
    struct Options {
        // Between `start` and the ready state; `neverReady` keeps the listener in setup.
        concurrency::Duration readyDelay{0};
        bool neverReady = false;
        // When set, the listener fails at start with this error instead of becoming ready.
        std::optional<LoopbackError> startFailure;
    };

    SimLoopbackNetwork() = default;
    explicit SimLoopbackNetwork(Options options) : options_(std::move(options)) {}

    [[nodiscard]] std::expected<std::shared_ptr<LoopbackListener>, LoopbackError>
    makeListener(std::uint16_t port = 0) override;
    // Makes the next makeListener fail with `error`.
    void failNextListener(LoopbackError error);

    // Connects to a listening port; none when nothing is ready there (connection refused).
    std::optional<SimLoopbackClient> connect(std::uint16_t port);
    bool isListening(std::uint16_t port) const;

    // Used by the simulated listeners.
    class Listener;
    void registerReady(std::uint16_t port, std::weak_ptr<Listener> listener);
    void release(std::uint16_t port);

private:
    Options options_;
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::weak_ptr<Listener>> ports_;
    std::map<std::uint16_t, bool> reserved_;
    std::uint16_t nextPort_ = 49152;
    std::optional<LoopbackError> nextFailure_;
};

} // namespace orvane::platform::sim
