/*
 * Gives Beast one stream type for an accepted connection, plain TCP or TLS over it. The
 * constructor picks the transport once. Every stream operation then forwards to that transport
 * through the virtual interface. Each transport wraps the erased handler, bound to the TCP
 * socket's executor, before passing it to Asio or Beast. On plain TCP the handshake succeeds by
 * posting a completion, while teardown uses Beast's WebSocket teardown for the bare socket or the
 * TLS stream. close acts on the TCP socket beneath either transport.
 */
#include "tests/support/LoopbackStream.h"

#include <boost/asio/append.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace orvane::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Every erased handler is bound to the connection's executor before it reaches Asio or Beast. That is the executor it
// would run on anyway; binding it spares the operations the erased handler's own executor, which cannot be asked to
// never block, as Beast's TCP teardown does.
class LoopbackStream::Transport {
public:
    virtual ~Transport() = default;
    virtual bool secure() const = 0;
    virtual tcp::socket& socket() = 0;
    virtual void readSome(MutableBufferList buffers, IoHandler handler) = 0;
    virtual void writeSome(ConstBufferList buffers, IoHandler handler) = 0;
    virtual void handshake(Handler handler) = 0;
    virtual void teardown(beast::role_type role, Handler handler) = 0;

protected:
    // Under TLS, socket() returns the stream's next layer, so both transports bind to the TCP
    // socket's executor.
    template <class ErasedHandler>
    auto bound(ErasedHandler handler) {
        return asio::bind_executor(socket().get_executor(), std::move(handler));
    }
};

class LoopbackStream::PlainTransport final : public Transport {
public:
    explicit PlainTransport(tcp::socket socket) : socket_(std::move(socket)) {}

    bool secure() const override { return false; }
    tcp::socket& socket() override { return socket_; }
    void readSome(MutableBufferList buffers, IoHandler handler) override {
        socket_.async_read_some(buffers, bound(std::move(handler)));
    }
    void writeSome(ConstBufferList buffers, IoHandler handler) override {
        socket_.async_write_some(buffers, bound(std::move(handler)));
    }
    void handshake(Handler handler) override {
        // Posting keeps the completion out of the initiating call, so the handler never runs
        // inside async_handshake itself. append supplies a default-constructed error code, which
        // means success.
        asio::post(socket_.get_executor(), asio::append(bound(std::move(handler)), boost::system::error_code()));
    }
    void teardown(beast::role_type role, Handler handler) override {
        beast::websocket::async_teardown(role, socket_, bound(std::move(handler)));
    }

private:
    tcp::socket socket_;
};

// Beast's TLS stream rather than Asio's: it writes a gathered frame head and payload as one TLS record.
class LoopbackStream::TlsTransport final : public Transport {
public:
    TlsTransport(tcp::socket socket, asio::ssl::context& context) : stream_(std::move(socket), context) {}

    bool secure() const override { return true; }
    tcp::socket& socket() override { return stream_.next_layer(); }
    void readSome(MutableBufferList buffers, IoHandler handler) override {
        stream_.async_read_some(buffers, bound(std::move(handler)));
    }
    void writeSome(ConstBufferList buffers, IoHandler handler) override {
        stream_.async_write_some(buffers, bound(std::move(handler)));
    }
    void handshake(Handler handler) override {
        // The server side, because every stream wraps an accepted connection.
        stream_.async_handshake(asio::ssl::stream_base::server, bound(std::move(handler)));
    }
    void teardown(beast::role_type role, Handler handler) override {
        using beast::async_teardown;
        // The using-declaration puts Beast's async_teardown overloads in view of this unqualified
        // call. Argument-dependent lookup then picks the one for the TLS stream.
        async_teardown(role, stream_, bound(std::move(handler)));
    }

private:
    beast::ssl_stream<tcp::socket> stream_;
};

// A non-null context selects TLS. The choice is fixed for the stream's lifetime, and every later
// call goes through transport_.
LoopbackStream::LoopbackStream(tcp::socket socket, asio::ssl::context* tls) {
    if (tls)
        transport_ = std::make_unique<TlsTransport>(std::move(socket), *tls);
    else
        transport_ = std::make_unique<PlainTransport>(std::move(socket));
}

LoopbackStream::~LoopbackStream() = default;

LoopbackStream::executor_type LoopbackStream::get_executor() {
    // Both transports hand back the TCP socket, so this is the same executor the handlers are
    // bound to.
    return transport_->socket().get_executor();
}

bool LoopbackStream::secure() const {
    return transport_->secure();
}

tcp::socket& LoopbackStream::socket() {
    return transport_->socket();
}

void LoopbackStream::close() {
    // The error is dropped: beast_close_socket calls this and has no way to report it.
    boost::system::error_code ignored;
    // Under TLS this closes the TCP socket directly, with no TLS shutdown. Asio completes any
    // pending read or write with operation_aborted.
    transport_->socket().close(ignored);
}

void LoopbackStream::readSome(MutableBufferList buffers, IoHandler handler) {
    transport_->readSome(buffers, std::move(handler));
}

void LoopbackStream::writeSome(ConstBufferList buffers, IoHandler handler) {
    transport_->writeSome(buffers, std::move(handler));
}

void LoopbackStream::handshake(Handler handler) {
    transport_->handshake(std::move(handler));
}

void LoopbackStream::teardown(beast::role_type role, Handler handler) {
    transport_->teardown(role, std::move(handler));
}

} // namespace orvane::testsupport
