/*
 * Holds the per-connection behaviour and the record of the loopback WebSocket server. Impl is
 * handed to the core as its connection handler. connectionAccepted appends a record and returns
 * its index, and serve and connectionEnded use that index. serve reads the HTTP upgrade, records
 * it, and then stalls, refuses or accepts it as the options say. After accepting, it sends the
 * greeting and enters converse, which records each message and answers it with onMessage or an
 * echo. Every record change goes through update under mutex_ and wakes waitUntil through changed_.
 * The public class forwards every call to Impl.
 */
#include "tests/support/LoopbackWebSocketServer.h"

#include "tests/support/LoopbackServerCore.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <condition_variable>
#include <mutex>

namespace orvane::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// The server never offers compression, so the stream is built without it: the same behaviour, less to compile.
using WebSocket = websocket::stream<LoopbackStream&, false>;

} // namespace

class LoopbackWebSocketServer::Impl final : public LoopbackConnectionHandler {
public:
    // Members are initialised in declaration order, and core_ is declared last, so options_
    // already holds the moved options when the core reads tls and address from it.
    explicit Impl(LoopbackWebSocketServerOptions options)
        : options_(std::move(options)), core_(options_.tls, *this, options_.address) {}

    // Stopping in the body runs before any member is destroyed, so the core stops while options_,
    // the mutex and the record still exist.
    ~Impl() override { stop(); }

    void stop() { core_.stop(); }

    std::uint16_t port() const { return core_.port(); }
    std::string url(std::string_view path) const { return core_.url(core_.secure() ? "wss" : "ws", path); }

    std::vector<WebSocketServerConnection> connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

    bool waitUntil(const std::function<bool(const std::vector<WebSocketServerConnection>&)>& predicate,
                   std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        // The predicate is rechecked on each notify and on spurious wakeups. Its last result is
        // returned, which is false on timeout. It runs with mutex_ held, so it must not call
        // connections(); the non-recursive mutex would deadlock.
        return changed_.wait_for(lock, timeout, [&] { return predicate(connections_); });
    }

private:
    std::uint64_t connectionAccepted() override {
        std::lock_guard lock(mutex_);
        connections_.emplace_back();
        // Records are only ever appended, so an index stays valid for the server's lifetime.
        return connections_.size() - 1;
    }

    void connectionEnded(std::uint64_t index) override {
        update(index, [](WebSocketServerConnection& c) { c.ended = true; });
    }

    template <class F>
    void update(std::uint64_t index, F change) {
        {
            std::lock_guard lock(mutex_);
            // Unchecked indexing: index must be a value returned by connectionAccepted.
            change(connections_[index]);
        }
        // Notified after the lock is released, so woken waiters do not block on it at once.
        changed_.notify_all();
    }

    asio::awaitable<void> serve(LoopbackStream& stream, std::uint64_t index) override {
        // The upgrade request is read from the raw stream below and then passed to async_accept,
        // so Beast answers it without reading it again.
        WebSocket ws(stream);
        beast::flat_buffer buffer;
        http::request<http::string_body> upgrade;
        auto [readError, read] =
            co_await http::async_read(stream, buffer, upgrade, asio::as_tuple(asio::use_awaitable));
        if (readError)
            co_return;
        update(index, [&](WebSocketServerConnection& c) {
            c.target = std::string(upgrade.target());
            for (const auto& field : upgrade)
                c.upgradeHeaders.add(std::string(field.name_string()), std::string(field.value()));
        });
        // These reads go to the TCP socket, so under TLS the bytes stay encrypted. They are only
        // watched for the error or EOF that ends the connection.
        if (options_.stallUpgrade) {
            // Say nothing, but notice when the client gives up.
            char scratch[512];
            while (true) {
                auto [error, n] = co_await stream.socket().async_read_some(asio::buffer(scratch),
                                                                           asio::as_tuple(asio::use_awaitable));
                if (error)
                    co_return;
            }
        }
        if (options_.rejectUpgradeWithStatus != 0) {
            // Beast encodes the version as major times ten plus minor, so 11 is HTTP/1.1. The
            // status is whatever integer the options hold.
            http::response<http::string_body> refusal{static_cast<http::status>(options_.rejectUpgradeWithStatus), 11};
            refusal.body() = "refused";
            refusal.prepare_payload();
            // Sends Connection: close. The coroutine ends right after the write, with no WebSocket
            // accept.
            refusal.keep_alive(false);
            co_await http::async_write(stream, refusal, asio::as_tuple(asio::use_awaitable));
            co_return;
        }
        auto [acceptError] = co_await ws.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
        if (acceptError)
            co_return;
        // Greeting frames go out in order. The first failed write ends the connection.
        for (const auto& frame : options_.greeting)
            if (!co_await write(ws, frame))
                co_return;
        co_await converse(ws, index);
    }

    // An unmasked server close frame written past Beast, which would otherwise wait for the client's answer.
    static asio::awaitable<void> writeCloseFrame(LoopbackStream& stream,
                                                 const std::pair<std::uint16_t, std::string>& close) {
        // A close frame's payload is at most 125 bytes, and two of them carry the code, which
        // leaves 123 for the reason. A 200-character reason keeps 123 characters, and the length
        // byte becomes 125, small enough for the one-byte length form.
        const std::string reason = close.second.substr(0, 123);
        std::string frame;
        // Final bit plus the close opcode. The length byte that follows has no mask bit, since
        // server frames are unmasked.
        frame += static_cast<char>(0x88);
        frame += static_cast<char>(2 + reason.size());
        // The code goes big-endian, so 1000 becomes the bytes 0x03 and 0xE8.
        frame += static_cast<char>(close.first >> 8);
        frame += static_cast<char>(close.first & 0xFF);
        frame += reason;
        // The result is ignored: serve returns right after this in any case.
        [[maybe_unused]] auto [error, n] =
            co_await asio::async_write(stream, asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
    }

    static asio::awaitable<bool> write(WebSocket& ws, const WebSocketFrame& frame) {
        // The stream keeps this flag for later writes, so it is set again for every frame.
        ws.binary(frame.binary);
        auto [error, n] = co_await ws.async_write(asio::buffer(frame.data), asio::as_tuple(asio::use_awaitable));
        co_return !error;
    }

    asio::awaitable<void> converse(WebSocket& ws, std::uint64_t index) {
        while (true) {
            beast::flat_buffer message;
            auto [error, n] = co_await ws.async_read(message, asio::as_tuple(asio::use_awaitable));
            if (error) {
                // A close frame from the client counts even when the TLS or TCP shutdown after it went wrong: the
                // read then reports the shutdown's error, not `closed`.
                auto reason = ws.reason();
                // A code other than none means Beast saw the client's close frame, whatever error
                // the read ended with.
                if (error == websocket::error::closed || reason.code != websocket::close_code::none)
                    update(index, [&](WebSocketServerConnection& c) {
                        // Assigning the cast code fills the optional, which marks that a close
                        // frame arrived.
                        c.clientCloseCode = static_cast<std::uint16_t>(reason.code);
                        c.clientCloseReason = std::string(reason.reason.c_str());
                    });
                co_return;
            }
            WebSocketFrame frame{!ws.got_text(), beast::buffers_to_string(message.data())};
            update(index, [&](WebSocketServerConnection& c) { c.received.push_back(frame); });
            // The reply's frames are written first, in order. drop, then close with
            // dropAfterCloseFrame, then a plain close is checked after them.
            WebSocketServerReply reply =
                options_.onMessage ? options_.onMessage(frame) : WebSocketServerReply{{frame}, std::nullopt, false};
            for (const auto& out : reply.send)
                if (!co_await write(ws, out))
                    co_return;
            // Returns without sending any close frame.
            if (reply.drop)
                co_return;
            if (reply.close && reply.dropAfterCloseFrame) {
                co_await writeCloseFrame(ws.next_layer(), *reply.close);
                co_return; // the core closes the socket, without any TLS shutdown
            }
            if (reply.close) {
                // Beast's close handshake writes the close frame and waits for the client's
                // answer. Its error is ignored because the session ends either way.
                [[maybe_unused]] auto [closeError] = co_await ws.async_close(
                    websocket::close_reason(static_cast<websocket::close_code>(reply.close->first),
                                            reply.close->second),
                    asio::as_tuple(asio::use_awaitable));
                co_return;
            }
        }
    }

    // Const after construction, so serve reads it from any connection without the lock.
    const LoopbackWebSocketServerOptions options_;
    // Guards connections_. It is mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Indexed by the values connectionAccepted returned, in the order connections were accepted.
    std::vector<WebSocketServerConnection> connections_;
    // Last: connection frames destroyed with the core still report to the members above.
    LoopbackServerCore core_;
};

LoopbackWebSocketServer::LoopbackWebSocketServer(LoopbackWebSocketServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

LoopbackWebSocketServer::~LoopbackWebSocketServer() = default;

std::uint16_t LoopbackWebSocketServer::port() const {
    return impl_->port();
}

std::string LoopbackWebSocketServer::url(std::string_view path) const {
    return impl_->url(path);
}

std::vector<WebSocketServerConnection> LoopbackWebSocketServer::connections() const {
    return impl_->connections();
}

bool LoopbackWebSocketServer::waitUntil(
    const std::function<bool(const std::vector<WebSocketServerConnection>&)>& predicate,
    std::chrono::milliseconds timeout) const {
    return impl_->waitUntil(predicate, timeout);
}

void LoopbackWebSocketServer::stop() {
    impl_->stop();
}

} // namespace orvane::testsupport
