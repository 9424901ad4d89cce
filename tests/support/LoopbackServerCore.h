#pragma once

// Included only by the loopback servers' sources: it brings in Boost.Asio.

#include "tests/support/LoopbackStream.h"
#include "tests/support/TestCertificateAuthority.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace orvane::testsupport {

// What a loopback server does with the connections its core accepts. Every call comes from the core's io thread.
class LoopbackConnectionHandler {
public:
    virtual ~LoopbackConnectionHandler() = default;

    // A connection was just accepted, before any TLS handshake; the returned number names it in the calls below.
    virtual std::uint64_t connectionAccepted() = 0;
    // Speaks the server's protocol on the connection once it is ready (its TLS handshake, if any, done).
    virtual boost::asio::awaitable<void> serve(LoopbackStream& stream, std::uint64_t connection) = 0;
    // The connection is closed, whether it was served or not, also when the core goes away while it is open.
    virtual void connectionEnded(std::uint64_t connection) = 0;
};

// The plumbing every loopback server shares: a listener on 127.0.0.1 (or another loopback address) at an ephemeral
// port, TLS with a test certificate when one is given, one io thread running the connections, and a stop that closes
// the listener and every open connection.
class LoopbackServerCore {
public:
    // Accepts from the start. The handler must outlive the core: connections cut short by the core's destruction
    // still report their end to it.
    // `address`: an IPv4 loopback address (127.0.0.0/8) to listen on.
    LoopbackServerCore(const std::optional<TestCertificate>& tls, LoopbackConnectionHandler& handler,
                       std::string address = "127.0.0.1");
    ~LoopbackServerCore();
    LoopbackServerCore(const LoopbackServerCore&) = delete;
    LoopbackServerCore& operator=(const LoopbackServerCore&) = delete;

    std::uint16_t port() const { return port_; }
    bool secure() const { return secure_; }
    // "<scheme>://<address>:<port>" followed by `path`.
    std::string url(std::string_view scheme, std::string_view path) const;

    // Closes the listener and every open connection, then ends the io thread. Later calls do nothing.
    void stop();

private:
    class Registration;

    boost::asio::awaitable<void> acceptConnections();
    boost::asio::awaitable<void> runConnection(boost::asio::ip::tcp::socket socket, std::uint64_t connection);

    LoopbackConnectionHandler& handler_;
    const bool secure_;
    const std::string address_;
    boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
    // Declared before the io context: connection frames destroyed with it deregister themselves here.
    std::set<LoopbackStream*> streams_; // io thread only
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::once_flag stopOnce_;
};

} // namespace orvane::testsupport
