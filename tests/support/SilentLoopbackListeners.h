#pragma once

#include <cstdint>
#include <vector>

namespace orvane::testsupport {

// Loopback peers that never answer, for the tests of stalled connections. Both listen on 127.0.0.1.
class SilentLoopbackListener {
public:
    enum class Kind {
        // The accept queue is full, so the kernel drops every further SYN as a black-holed route does: a connection
        // neither succeeds nor fails until the system gives up (minutes).
        blackHole,
        // Connections complete (the kernel accepts them into the queue) but nobody ever accepts, reads or writes: a
        // server that hangs, a TLS handshake that is never answered.
        neverServes,
    };

    explicit SilentLoopbackListener(Kind kind);
    ~SilentLoopbackListener();
    SilentLoopbackListener(const SilentLoopbackListener&) = delete;
    SilentLoopbackListener& operator=(const SilentLoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

} // namespace orvane::testsupport
