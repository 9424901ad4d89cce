/*
 * A plain TCP client on 127.0.0.1. The constructor connects in blocking mode and only then
 * switches the socket to non-blocking, so send waits only for buffer room and poll never waits at
 * all. A failed socket or connect leaves fd_ at -1, which connected reports and which send and
 * poll both handle.
 */
#include "tests/support/RawLoopbackClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane::testsupport {

RawLoopbackClient::RawLoopbackClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

RawLoopbackClient::~RawLoopbackClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RawLoopbackClient::send(std::string_view bytes) {
    while (!bytes.empty() && fd_ >= 0) {
        // MSG_NOSIGNAL makes writing to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits at most 100 ms for room, then tries the send again.
            pollfd room{fd_, POLLOUT, 0};
            ::poll(&room, 1, 100);
        } else {
            return false;
        }
    }
    // An unconnected client reports false even when there were no bytes to send.
    return fd_ >= 0;
}

void RawLoopbackClient::finishSending() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_WR);
    }
}

bool RawLoopbackClient::poll() {
    if (fd_ < 0) {
        // A client with no connection counts as closed, so a caller's wait loop on poll ends.
        return true;
    }
    char buffer[16384];
    // Drains everything that has already arrived; once the connection is closed, later calls read
    // nothing more.
    while (!closed_) {
        const auto count = ::recv(fd_, buffer, sizeof buffer, 0);
        if (count > 0) {
            received_.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            closed_ = true; // end of stream, or reset
        }
    }
    return closed_;
}

} // namespace orvane::testsupport
