#include "tests/support/LoopbackWebSocketServer.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace orvane::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

class LoopbackWebSocketServer::Impl {
public:
    explicit Impl(LoopbackWebSocketServerOptions options) : options_(std::move(options)) {
        if (options_.tls) {
            tls_.use_certificate_chain(asio::buffer(options_.tls->certificatePem));
            tls_.use_private_key(asio::buffer(options_.tls->privateKeyPem), asio::ssl::context::pem);
        }
        acceptor_.open(tcp::v4());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }

    ~Impl() { stop(); }

    void stop() {
        std::call_once(stopOnce_, [this] {
            asio::post(io_, [this] {
                beast::error_code ignored;
                acceptor_.close(ignored);
                for (auto* socket : sockets_)
                    socket->close(ignored);
                io_.stop();
            });
            thread_.join();
        });
    }

    std::uint16_t port() const { return port_; }
    bool secure() const { return options_.tls.has_value(); }

    std::vector<WebSocketServerConnection> connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

    bool waitUntil(const std::function<bool(const std::vector<WebSocketServerConnection>&)>& predicate,
                   std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return predicate(connections_); });
    }

private:
    asio::awaitable<void> accept() {
        while (true) {
            auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (error)
                co_return;
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::size_t index;
            {
                std::lock_guard lock(mutex_);
                index = connections_.size();
                connections_.emplace_back();
            }
            if (secure())
                asio::co_spawn(io_, serveSecure(std::move(socket), index), asio::detached);
            else
                asio::co_spawn(io_, servePlain(std::move(socket), index), asio::detached);
        }
    }

    struct Tracked {
        Impl* impl;
        tcp::socket* socket;
        std::size_t index;
        Tracked(Impl* i, tcp::socket* s, std::size_t n) : impl(i), socket(s), index(n) { impl->sockets_.insert(s); }
        ~Tracked() {
            impl->sockets_.erase(socket);
            impl->update(index, [](WebSocketServerConnection& c) { c.ended = true; });
        }
    };

    template <class F>
    void update(std::size_t index, F change) {
        {
            std::lock_guard lock(mutex_);
            change(connections_[index]);
        }
        changed_.notify_all();
    }

    asio::awaitable<void> servePlain(tcp::socket socket, std::size_t index) {
        websocket::stream<beast::tcp_stream> ws(std::move(socket));
        Tracked tracked(this, &beast::get_lowest_layer(ws).socket(), index);
        co_await serve(ws, index);
    }

    asio::awaitable<void> serveSecure(tcp::socket socket, std::size_t index) {
        websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(std::move(socket), tls_);
        Tracked tracked(this, &beast::get_lowest_layer(ws).socket(), index);
        auto [error] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server,
                                                                asio::as_tuple(asio::use_awaitable));
        if (!error)
            co_await serve(ws, index);
    }

    template <class Stream>
    asio::awaitable<void> serve(Stream& ws, std::size_t index) {
        beast::flat_buffer buffer;
        http::request<http::string_body> upgrade;
        auto [readError, read] =
            co_await http::async_read(ws.next_layer(), buffer, upgrade, asio::as_tuple(asio::use_awaitable));
        if (readError)
            co_return;
        update(index, [&](WebSocketServerConnection& c) {
            c.target = std::string(upgrade.target());
            for (const auto& field : upgrade)
                c.upgradeHeaders.add(std::string(field.name_string()), std::string(field.value()));
        });
        if (options_.stallUpgrade) {
            // Say nothing, but notice when the client gives up.
            char scratch[512];
            while (true) {
                auto [error, n] = co_await beast::get_lowest_layer(ws).socket().async_read_some(
                    asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
                if (error)
                    co_return;
            }
        }
        if (options_.rejectUpgradeWithStatus != 0) {
            http::response<http::string_body> refusal{static_cast<http::status>(options_.rejectUpgradeWithStatus), 11};
            refusal.body() = "refused";
            refusal.prepare_payload();
            refusal.keep_alive(false);
            co_await http::async_write(ws.next_layer(), refusal, asio::as_tuple(asio::use_awaitable));
            co_return;
        }
        auto [acceptError] = co_await ws.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
        if (acceptError)
            co_return;
        for (const auto& frame : options_.greeting)
            if (!co_await write(ws, frame))
                co_return;
        co_await converse(ws, index);
    }

    template <class Stream>
    asio::awaitable<bool> write(Stream& ws, const WebSocketFrame& frame) {
        ws.binary(frame.binary);
        auto [error, n] = co_await ws.async_write(asio::buffer(frame.data), asio::as_tuple(asio::use_awaitable));
        co_return !error;
    }

    template <class Stream>
    asio::awaitable<void> converse(Stream& ws, std::size_t index) {
        while (true) {
            beast::flat_buffer message;
            auto [error, n] = co_await ws.async_read(message, asio::as_tuple(asio::use_awaitable));
            if (error) {
                // A close frame from the client counts even when the TLS or TCP shutdown after it went wrong: the
                // read then reports the shutdown's error, not `closed`.
                auto reason = ws.reason();
                if (error == websocket::error::closed || reason.code != websocket::close_code::none)
                    update(index, [&](WebSocketServerConnection& c) {
                        c.clientCloseCode = static_cast<std::uint16_t>(reason.code);
                        c.clientCloseReason = std::string(reason.reason.c_str());
                    });
                co_return;
            }
            WebSocketFrame frame{!ws.got_text(), beast::buffers_to_string(message.data())};
            update(index, [&](WebSocketServerConnection& c) { c.received.push_back(frame); });
            WebSocketServerReply reply =
                options_.onMessage ? options_.onMessage(frame) : WebSocketServerReply{{frame}, std::nullopt, false};
            for (const auto& out : reply.send)
                if (!co_await write(ws, out))
                    co_return;
            if (reply.drop)
                co_return;
            if (reply.close) {
                [[maybe_unused]] auto [closeError] = co_await ws.async_close(
                    websocket::close_reason(static_cast<websocket::close_code>(reply.close->first),
                                            reply.close->second),
                    asio::as_tuple(asio::use_awaitable));
                co_return;
            }
        }
    }

    const LoopbackWebSocketServerOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<WebSocketServerConnection> connections_;
    std::set<tcp::socket*> sockets_; // io thread only

    asio::ssl::context tls_{asio::ssl::context::tls_server};
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::once_flag stopOnce_;
};

LoopbackWebSocketServer::LoopbackWebSocketServer(LoopbackWebSocketServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

LoopbackWebSocketServer::~LoopbackWebSocketServer() = default;

std::uint16_t LoopbackWebSocketServer::port() const {
    return impl_->port();
}

std::string LoopbackWebSocketServer::url(std::string_view path) const {
    return std::string(impl_->secure() ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + std::string(path);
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
