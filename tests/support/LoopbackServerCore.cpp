/*
 * Runs the listener that the loopback servers share: the constructor binds an ephemeral port,
 * queues an accept coroutine and starts one thread running the io context. Each accepted socket
 * gets its own coroutine, which wraps it in a LoopbackStream, registers it, does the TLS handshake
 * when a certificate was given, and hands it to the handler. Registration ties the stream's entry
 * in `streams_` and the `connectionEnded` call to the lifetime of that coroutine's frame. `stop`
 * posts the shutdown onto the io thread, the only thread that touches `streams_`, and then joins
 * it.
 */
#include "tests/support/LoopbackServerCore.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvane::testsupport {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Keeps a connection's stream where stop() can close it, and ends the connection however its frame goes away: after
// serving, after a failed handshake, or destroyed with the io context.
class LoopbackServerCore::Registration {
public:
    Registration(LoopbackServerCore& core, LoopbackStream& stream, std::uint64_t connection)
        : core_(core), stream_(stream), connection_(connection) {
        core_.streams_.insert(&stream_);
    }
    // Runs on the io thread, either as the coroutine ends or as its frame is destroyed with the io
    // context; the handler gets `connectionEnded` exactly once for each connection.
    ~Registration() {
        stream_.close();
        core_.streams_.erase(&stream_);
        core_.handler_.connectionEnded(connection_);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    LoopbackServerCore& core_;
    LoopbackStream& stream_;
    const std::uint64_t connection_;
};

LoopbackServerCore::LoopbackServerCore(const std::optional<TestCertificate>& tls, LoopbackConnectionHandler& handler,
                                       std::string address)
    : handler_(handler), secure_(tls.has_value()), address_(std::move(address)) {
    if (tls) {
        tls_.use_certificate_chain(asio::buffer(tls->certificatePem));
        tls_.use_private_key(asio::buffer(tls->privateKeyPem), asio::ssl::context::pem);
    }
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    // Port 0 lets the system choose a free port, which is read back right after listening.
    acceptor_.bind(tcp::endpoint(asio::ip::make_address(address_), 0));
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // The accept coroutine is only queued here; it starts running once the thread below runs the
    // context.
    asio::co_spawn(io_, acceptConnections(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
}

LoopbackServerCore::~LoopbackServerCore() {
    stop();
}

std::string LoopbackServerCore::url(std::string_view scheme, std::string_view path) const {
    return std::string(scheme) + "://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

void LoopbackServerCore::stop() {
    // call_once keeps the destructor, after an explicit stop, from posting to a stopped context or
    // joining the thread a second time.
    std::call_once(stopOnce_, [this] {
        // Closing the streams makes their pending reads and writes fail, so the connection
        // coroutines unwind.
        asio::post(io_, [this] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
            for (auto* stream : streams_)
                stream->close();
            io_.stop();
        });
        thread_.join();
    });
}

asio::awaitable<void> LoopbackServerCore::acceptConnections() {
    while (true) {
        auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        // Fails once stop() has closed the acceptor, which ends the loop.
        if (error)
            co_return;
        boost::system::error_code ignored;
        // Disables Nagle so small scripted writes leave at once; a failure to set it is ignored.
        socket.set_option(tcp::no_delay(true), ignored);
        const std::uint64_t connection = handler_.connectionAccepted();
        asio::co_spawn(io_, runConnection(std::move(socket), connection), asio::detached);
    }
}

asio::awaitable<void> LoopbackServerCore::runConnection(tcp::socket socket, std::uint64_t connection) {
    LoopbackStream stream(std::move(socket), secure_ ? &tls_ : nullptr);
    // Declared after the stream, so it is destroyed first and closes and deregisters a stream that
    // still exists.
    Registration registration(*this, stream, connection);
    if (secure_) {
        auto [error] = co_await stream.async_handshake(asio::as_tuple(asio::use_awaitable));
        // After a failed handshake the handler never sees `serve`, but the registration still
        // reports the connection's end.
        if (error)
            co_return;
    }
    co_await handler_.serve(stream, connection);
}

} // namespace orvane::testsupport
