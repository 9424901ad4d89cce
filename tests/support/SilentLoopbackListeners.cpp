/*
 * Opens a TCP listener on a kernel-chosen loopback port. For the black-hole kind, it also fills
 * the listener's accept queue with non-blocking connections that nobody ever accepts, so later
 * connection attempts get no answer. The listener and every filler socket stay open until the
 * destructor closes them.
 */
#include "tests/support/SilentLoopbackListeners.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvane::testsupport {

namespace {

// Enough connections in flight to fill an accept queue of the smallest size a kernel allows.
constexpr int kQueueFillers = 4;

} // namespace

SilentLoopbackListener::SilentLoopbackListener(Kind kind) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel pick a free port, and getsockname writes it back into
    // address, which the fillers then use as their target. A backlog of 0 asks for the smallest
    // queue the kernel allows.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, kind == Kind::blackHole ? 0 : 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on a loopback port");
    port_ = ntohs(address.sin_port);
    if (kind != Kind::blackHole)
        return;
    // Each non-blocking connect returns at once without waiting for the handshake, and its result
    // is not looked at. A filler only has to take a place in the queue.
    for (int i = 0; i < kQueueFillers; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers_.push_back(filler);
    }
}

SilentLoopbackListener::~SilentLoopbackListener() {
    for (int filler : fillers_)
        ::close(filler);
    if (listener_ >= 0)
        ::close(listener_);
}

} // namespace orvane::testsupport
