/*
 * Binds a TCP socket to the loopback address with port zero so the system assigns a free port,
 * reads that port back with getsockname, closes the socket and returns the port in host byte
 * order.
 */
#include "tests/support/UnusedLoopbackPort.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace orvane::testsupport {

std::uint16_t unusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!bound)
        throw std::system_error(error, std::generic_category(), "cannot find a free loopback port");
    return ntohs(address.sin_port);
}

} // namespace orvane::testsupport
