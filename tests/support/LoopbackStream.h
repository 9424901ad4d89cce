#pragma once

// Included only by the loopback servers' sources: it brings in Boost.Asio.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>

#include <array>
#include <cstddef>
#include <memory>

namespace boost::asio::ssl {
class context;
}

namespace orvane::testsupport {

// The byte stream of one accepted connection: plain TCP, or TLS over it. Both transports are one type, so that the
// protocol templates above it (Beast's HTTP parser and WebSocket stream) are compiled once instead of once per
// transport; the transports themselves are compiled once, in LoopbackStream.cpp. Besides Asio's stream operations it
// knows the WebSocket teardown of its transport, so Beast can close it as it would close the transport itself.
//
// Like any Asio stream it allows one read and one write in flight at a time.
class LoopbackStream {
public:
    using executor_type = boost::asio::any_io_executor;
    using IoHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
    using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

    // TLS (as the server side) with `tls`, plain TCP when it is null.
    LoopbackStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls);
    ~LoopbackStream();
    LoopbackStream(const LoopbackStream&) = delete;
    LoopbackStream& operator=(const LoopbackStream&) = delete;

    executor_type get_executor();
    bool secure() const;
    // The TCP connection underneath, also under TLS.
    boost::asio::ip::tcp::socket& socket();

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& buffers) {
                readSome(gather<boost::asio::mutable_buffer>(buffers), IoHandler(std::move(handler)));
            },
            token, buffers);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const ConstBuffers& buffers) {
                writeSome(gather<boost::asio::const_buffer>(buffers), IoHandler(std::move(handler)));
            },
            token, buffers);
    }

    // The server side of the TLS handshake; completes at once on plain TCP.
    template <class Token>
    auto async_handshake(Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [this](auto handler) { handshake(Handler(std::move(handler))); }, token);
    }

    // Found by Beast's WebSocket stream: how a closed WebSocket session ends its transport, and how it drops it.
    template <class TeardownHandler>
    friend void async_teardown(boost::beast::role_type role, LoopbackStream& stream, TeardownHandler&& handler) {
        stream.teardown(role, Handler(std::forward<TeardownHandler>(handler)));
    }
    friend void beast_close_socket(LoopbackStream& stream) { stream.close(); }

    void close();

private:
    // Beast hands over a few buffers at a time (a frame head and its payload); more than this many are written or
    // read in the next call, as a partial transfer.
    static constexpr std::size_t kMaxBuffers = 8;
    template <class Buffer>
    struct BufferList {
        std::array<Buffer, kMaxBuffers> items;
        std::size_t count = 0;
        const Buffer* begin() const { return items.data(); }
        const Buffer* end() const { return items.data() + count; }
    };
    using MutableBufferList = BufferList<boost::asio::mutable_buffer>;
    using ConstBufferList = BufferList<boost::asio::const_buffer>;

    // Asio keeps its own copy of the list for the operation, as it does with any buffer sequence.
    template <class Buffer, class Buffers>
    static BufferList<Buffer> gather(const Buffers& buffers) {
        BufferList<Buffer> list;
        for (auto it = boost::asio::buffer_sequence_begin(buffers), end = boost::asio::buffer_sequence_end(buffers);
             it != end && list.count < kMaxBuffers; ++it) {
            Buffer buffer(*it);
            if (buffer.size() != 0)
                list.items[list.count++] = buffer;
        }
        return list;
    }

    void readSome(MutableBufferList buffers, IoHandler handler);
    void writeSome(ConstBufferList buffers, IoHandler handler);
    void handshake(Handler handler);
    void teardown(boost::beast::role_type role, Handler handler);

    class Transport;
    class PlainTransport;
    class TlsTransport;
    std::unique_ptr<Transport> transport_;
};

} // namespace orvane::testsupport
