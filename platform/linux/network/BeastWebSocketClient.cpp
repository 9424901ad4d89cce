#include "platform/linux/network/BeastWebSocketClient.h"

#include "platform/linux/network/HttpProxySettings.h"
#include "platform/linux/network/ProxyTunnel.h"
#include "platform/linux/network/TlsClientContexts.h"
#include "platform/network/HttpUrl.h"
#include "platform/network/WebSocketInbox.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane::platform::linux_host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

using PlainStream = websocket::stream<beast::tcp_stream>;
using SecureStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// A peer that never answers our close frame is dropped after this long.
constexpr auto kCloseHandshakeLimit = std::chrono::seconds(2);
constexpr std::size_t kReadPiece = 64 * 1024;

class ConnectionState;

// What the client and its connections share. Connections hold it, so the I/O context outlives every I/O object.
struct Shared {
    explicit Shared(std::optional<std::string> trustedPem) : trustedCertificatesPem(std::move(trustedPem)) {}

    // The TLS context, taken at the first secure connection: OpenSSL's context and the system's certificate store it
    // loads cost about two megabytes that a client with no wss connection open never needs (I/O thread only). Null
    // when OpenSSL refuses the context or its certificates; the next secure connection tries again.
    ssl::context* tlsContext() {
        if (!tls)
            tls = sharedTlsClientContext(trustedCertificatesPem);
        return tls.get();
    }

    asio::io_context io;
    const std::optional<std::string> trustedCertificatesPem;
    std::shared_ptr<ssl::context> tls;
    std::mutex mutex;
    bool alive = true;
    std::vector<std::weak_ptr<ConnectionState>> connections; // I/O thread and shutdown only
};

WebSocketError failure(WebSocketErrorCode code, std::string description) {
    return WebSocketError(code, std::move(description));
}

// One connection's I/O state. Everything but the inbox is touched on the I/O thread only.
class ConnectionState : public std::enable_shared_from_this<ConnectionState> {
public:
    ConnectionState(std::shared_ptr<Shared> shared, WebSocketRequest request, HttpUrl url,
                    std::shared_ptr<WebSocketInbox> inbox, std::optional<HttpProxy> proxy)
        : shared_(std::move(shared)), request_(std::move(request)), url_(std::move(url)), inbox_(std::move(inbox)),
          resolver_(shared_->io), deadline_(shared_->io), closeTimer_(shared_->io), proxy_(std::move(proxy)) {}

    WebSocketInbox& inbox() { return *inbox_; }

    void start() {
        auto self = shared_from_this();
        asio::co_spawn(shared_->io, connect(self), asio::detached);
    }

    void send(WebSocketMessage message, WebSocketCompletion completion) {
        if (finished_ || closeRequest_) {
            inbox_->complete(std::move(completion), inbox_->terminalError().value_or(closeOutcome_.value_or(failure(
                                                        WebSocketErrorCode::closed, "the connection is closing"))));
            return;
        }
        sends_.push_back(Pending{std::move(message), std::move(completion)});
        pumpWrites();
    }

    void close(std::uint16_t code, std::string reason) {
        if (finished_ || closeRequest_)
            return;
        if (!opened_) {
            finish(failure(WebSocketErrorCode::closed, "closed before the connection opened"));
            return;
        }
        inbox_->markClosing();
        closeRequest_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
        if (!writing_)
            performClose();
    }

    void cancel() { finish(failure(WebSocketErrorCode::cancelled, "cancelled")); }

    void resumeReading() {
        if (readPaused_) {
            readPaused_ = false;
            readNext();
        }
    }

private:
    struct Pending {
        WebSocketMessage message;
        WebSocketCompletion completion;
    };

    template <class F>
    void withStream(F&& f) {
        if (secure_)
            f(*secure_);
        else if (plain_)
            f(*plain_);
    }

    static asio::awaitable<void> connect(std::shared_ptr<ConnectionState> self) { co_await self->connectSteps(); }

    asio::awaitable<void> connectSteps() {
        std::weak_ptr<ConnectionState> weak = weak_from_this();
        deadline_.expires_after(request_.timeout);
        deadline_.async_wait([weak](const error_code& error) {
            if (auto self = weak.lock(); self && !error)
                self->onDeadline();
        });
        const std::string& firstHost = proxy_ ? proxy_->host : url_.host;
        auto port = std::to_string(proxy_ ? proxy_->port : url_.effectivePort());
        auto [resolveError, endpoints] =
            co_await resolver_.async_resolve(firstHost, port, asio::as_tuple(asio::use_awaitable));
        if (finished_)
            co_return;
        if (resolveError) {
            finish(timedOut_ ? timeoutError()
                             : failure(WebSocketErrorCode::dnsFailure,
                                       (proxy_ ? "the proxy " + proxy_->address() + ": " : std::string()) +
                                           resolveError.message()));
            co_return;
        }
        if (url_.scheme == "wss") {
            ssl::context* tls = shared_->tlsContext();
            if (!tls) {
                finish(failure(WebSocketErrorCode::tlsFailure, "cannot set up the TLS context"));
                co_return;
            }
            secure_ = std::make_unique<SecureStream>(shared_->io, *tls);
            co_await handshake(*secure_, endpoints);
        } else {
            plain_ = std::make_unique<PlainStream>(shared_->io);
            co_await handshake(*plain_, endpoints);
        }
    }

    template <class Stream>
    asio::awaitable<void> handshake(Stream& ws, const tcp::resolver::results_type& endpoints) {
        auto [connectError, endpoint] =
            co_await beast::get_lowest_layer(ws).async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
        if (finished_)
            co_return;
        if (connectError) {
            finish(timedOut_ ? timeoutError() : failure(WebSocketErrorCode::cannotConnect, connectError.message()));
            co_return;
        }
        beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
        if (proxy_) {
            auto refused = co_await openProxyTunnel(beast::get_lowest_layer(ws).socket(), resolver_, *proxy_, url_.host,
                                                    url_.effectivePort(), std::nullopt);
            if (finished_)
                co_return;
            if (refused) {
                finish(timedOut_ ? timeoutError() : failure(WebSocketErrorCode::cannotConnect, refused->detail));
                co_return;
            }
        }
        if constexpr (std::is_same_v<Stream, SecureStream>) {
            if (!prepareTls(ws.next_layer().native_handle())) {
                finish(failure(WebSocketErrorCode::tlsFailure, "cannot set up the TLS session"));
                co_return;
            }
            auto [tlsError] =
                co_await ws.next_layer().async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
            if (finished_)
                co_return;
            if (tlsError) {
                finish(timedOut_ ? timeoutError() : failure(WebSocketErrorCode::tlsFailure, tlsError.message()));
                co_return;
            }
        }
        HttpHeaders headers = request_.headers;
        ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& upgrade) {
            for (const auto& [name, value] : headers.fields())
                upgrade.set(name, value);
        }));
        // Beast's own limit would fail the connection by shutting TLS down at once, without reading what the peer
        // has already sent; OpenSSL then fails that shutdown ("application data after close notify"), its error
        // replaces the reason, and the peer never completes the close handshake. onRead enforces the limit with a
        // full close handshake instead.
        ws.read_message_max(0);
        // Remembers that the peer's close frame arrived: the read that carried it may still fail afterwards, when
        // the peer drops the connection without its own TLS close_notify and our teardown reports that instead.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::close)
                peerCloseReceived_ = true;
        });
        websocket::response_type response;
        std::string target = (url_.path.empty() ? "/" : url_.path) + (url_.query ? "?" + *url_.query : "");
        auto [upgradeError] = co_await ws.async_handshake(response, url_.authorityForHostHeader(), target,
                                                          asio::as_tuple(asio::use_awaitable));
        if (finished_)
            co_return;
        if (upgradeError) {
            if (timedOut_)
                finish(timeoutError());
            else if (upgradeError == websocket::error::upgrade_declined)
                finish(WebSocketError(WebSocketErrorCode::handshakeRejected, "the server refused the upgrade",
                                      response.result_int()));
            else
                finish(failure(WebSocketErrorCode::connectionLost, upgradeError.message()));
            co_return;
        }
        deadline_.cancel();
        opened_ = true;
        auto weak = weak_from_this();
        auto shared = shared_;
        inbox_->setResumeCallback([weak, shared] {
            asio::post(shared->io, [weak] {
                if (auto self = weak.lock())
                    self->resumeReading();
            });
        });
        inbox_->markOpen();
        readNext();
        pumpWrites();
    }

    // Server name for SNI, and the name or address the certificate must carry.
    bool prepareTls(SSL* session) {
        if (url_.isIpLiteral()) {
            X509_VERIFY_PARAM* parameters = SSL_get0_param(session);
            return X509_VERIFY_PARAM_set1_ip_asc(parameters, url_.host.c_str()) == 1;
        }
        return SSL_set_tlsext_host_name(session, url_.host.c_str()) == 1 &&
               SSL_set1_host(session, url_.host.c_str()) == 1;
    }

    WebSocketError timeoutError() const {
        return failure(WebSocketErrorCode::timedOut, "the connection did not open in time");
    }

    void onDeadline() {
        if (opened_ || finished_)
            return;
        timedOut_ = true;
        finish(timeoutError());
    }

    void readNext() {
        if (finished_ || reading_ || closing_)
            return;
        if (!inbox_->wantsMore()) {
            readPaused_ = true;
            return;
        }
        reading_ = true;
        auto self = shared_from_this();
        withStream([&](auto& ws) {
            ws.async_read_some(readBuffer_, kReadPiece, [self](const error_code& error, std::size_t) {
                self->reading_ = false;
                self->onRead(error);
            });
        });
    }

    // Messages are assembled here, piece by piece, so that the size limit holds whatever a frame header announces.
    void onRead(const error_code& error) {
        if (finished_)
            return;
        if (error) {
            onReadError(error);
            return;
        }
        if (readBuffer_.size() > request_.maximumMessageBytes) {
            readBuffer_.clear();
            if (!closeRequest_) // a close already under way keeps its own code
                failConnection(failure(WebSocketErrorCode::messageTooBig, "an incoming message was too large"),
                               websocket::close_code::too_big);
            return; // the close handshake reads and discards the rest
        }
        bool done = false;
        bool text = false;
        withStream([&](auto& ws) {
            done = ws.is_message_done();
            text = ws.got_text();
        });
        if (done) {
            std::string data = beast::buffers_to_string(readBuffer_.data());
            readBuffer_.consume(readBuffer_.size());
            inbox_->push(text ? WebSocketMessage::text(std::move(data)) : WebSocketMessage::binary(std::move(data)));
        }
        readNext();
    }

    // Fails the connection because of what the peer sent. `outcome` is what the consumer and every waiting send
    // learn, however the close handshake that follows ends. No more messages go out: the close frame follows the
    // write in flight, and the rest of the reading happens inside the close handshake, which reads and discards
    // until the peer's close frame so that TLS is only shut down once the peer has nothing more to send.
    void failConnection(WebSocketError outcome, websocket::close_code code) {
        closeOutcome_ = std::move(outcome);
        closeRequest_ = websocket::close_reason(code);
        inbox_->markClosing();
        failQueuedSends(*closeOutcome_);
        if (!writing_)
            performClose();
    }

    // A peer that sent its close frame closed the connection, however the transport's end went after it.
    void onReadError(const error_code& error) {
        if (error == websocket::error::closed || peerCloseReceived_) {
            auto code = recordPeerClose();
            finish(WebSocketError(WebSocketErrorCode::closed, "the connection was closed", std::nullopt, code));
            return;
        }
        finish(failure(WebSocketErrorCode::connectionLost, error.message()));
    }

    // Hands the peer's close code and reason to the consumer; a close frame without a code counts as 1005.
    std::uint16_t recordPeerClose() {
        websocket::close_reason reason;
        withStream([&](auto& ws) { reason = ws.reason(); });
        auto code = reason.code == websocket::close_code::none ? WebSocketCloseCode::noStatusReceived
                                                               : static_cast<std::uint16_t>(reason.code);
        inbox_->setPeerClose(code, std::string(reason.reason.c_str()));
        return code;
    }

    void pumpWrites() {
        if (!opened_ || finished_ || writing_ || sends_.empty())
            return;
        writing_ = true;
        auto self = shared_from_this();
        const WebSocketMessage& message = sends_.front().message;
        withStream([&](auto& ws) {
            ws.text(message.kind == WebSocketMessage::Kind::text);
            ws.async_write(asio::buffer(message.data), [self](const error_code& error, std::size_t) {
                self->writing_ = false;
                self->onWritten(error);
            });
        });
    }

    void onWritten(const error_code& error) {
        if (sends_.empty())
            return;
        Pending done = std::move(sends_.front());
        sends_.pop_front();
        if (error) {
            auto problem = finished_
                               ? inbox_->terminalError().value_or(failure(WebSocketErrorCode::cancelled, "cancelled"))
                               : failure(WebSocketErrorCode::connectionLost, error.message());
            inbox_->complete(std::move(done.completion), problem);
            finish(problem);
            return;
        }
        inbox_->complete(std::move(done.completion), std::nullopt);
        if (closeRequest_ && sends_.empty())
            performClose();
        else
            pumpWrites();
    }

    void performClose() {
        if (finished_ || closing_)
            return;
        closing_ = true;
        auto self = shared_from_this();
        closeTimer_.expires_after(kCloseHandshakeLimit);
        closeTimer_.async_wait([self](const error_code& error) {
            if (!error)
                self->finish(WebSocketError(WebSocketErrorCode::closed, "the peer did not answer the close",
                                            std::nullopt, self->closeRequest_->code));
        });
        withStream([&](auto& ws) {
            ws.async_close(*closeRequest_, [self](const error_code&) {
                self->closeTimer_.cancel();
                if (self->peerCloseReceived_ && !self->inbox_->peerCloseCode())
                    self->recordPeerClose();
                auto peer = self->inbox_->peerCloseCode();
                self->finish(WebSocketError(WebSocketErrorCode::closed, "the connection was closed", std::nullopt,
                                            peer.value_or(self->closeRequest_->code)));
            });
        });
    }

    // Ends the connection once: closes the socket, fails what waits, and tells the consumer. A connection failed
    // on purpose (failConnection) ends with that reason whatever cut its close handshake short.
    void finish(WebSocketError error) {
        if (finished_)
            return;
        finished_ = true;
        if (closeOutcome_)
            error = *closeOutcome_;
        error_code ignored;
        deadline_.cancel();
        closeTimer_.cancel();
        resolver_.cancel();
        withStream([&](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
        failQueuedSends(error);
        inbox_->end(std::move(error));
    }

    // A write in flight reports its own outcome when it ends; everything behind it fails now.
    void failQueuedSends(const WebSocketError& error) {
        std::deque<Pending> waiting;
        waiting.swap(sends_);
        if (writing_ && !waiting.empty()) {
            sends_.push_back(std::move(waiting.front()));
            waiting.pop_front();
        }
        for (auto& pending : waiting)
            inbox_->complete(std::move(pending.completion), error);
    }

    std::shared_ptr<Shared> shared_; // first: destroyed last, after every I/O object below
    const WebSocketRequest request_;
    const HttpUrl url_;
    std::shared_ptr<WebSocketInbox> inbox_;
    tcp::resolver resolver_;
    asio::steady_timer deadline_;
    asio::steady_timer closeTimer_;
    std::unique_ptr<PlainStream> plain_;
    std::unique_ptr<SecureStream> secure_;
    beast::flat_buffer readBuffer_;
    std::deque<Pending> sends_;
    std::optional<websocket::close_reason> closeRequest_;
    std::optional<WebSocketError> closeOutcome_; // set when we fail the connection: how it ends, whatever follows
    bool opened_ = false;
    bool finished_ = false;
    bool reading_ = false;
    bool readPaused_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool timedOut_ = false;
    std::optional<HttpProxy> proxy_;
    bool peerCloseReceived_ = false;
};

// What the caller holds. Every operation hops onto the I/O thread; once the client is gone they fail at once.
class BeastWebSocketConnection final : public WebSocketConnection {
public:
    BeastWebSocketConnection(std::shared_ptr<Shared> shared, std::shared_ptr<ConnectionState> state,
                             std::shared_ptr<WebSocketInbox> inbox)
        : shared_(std::move(shared)), state_(std::move(state)), inbox_(std::move(inbox)) {}
    ~BeastWebSocketConnection() override { cancel(); }

    WebSocketState state() const override { return inbox_->state(); }
    void whenOpen(WebSocketCompletion completion) override { inbox_->whenOpen(std::move(completion)); }
    void receive(WebSocketReceiveHandler handler) override { inbox_->receive(std::move(handler)); }
    std::optional<std::uint16_t> peerCloseCode() const override { return inbox_->peerCloseCode(); }
    std::string peerCloseReason() const override { return inbox_->peerCloseReason(); }

    void send(WebSocketMessage message, WebSocketCompletion completion) override {
        std::unique_lock lock(shared_->mutex);
        if (!shared_->alive) {
            lock.unlock();
            inbox_->complete(std::move(completion), inbox_->terminalError().value_or(
                                                        WebSocketError(WebSocketErrorCode::cancelled, "cancelled")));
            return;
        }
        auto state = state_;
        asio::post(shared_->io, [state, message = std::move(message), completion = std::move(completion)]() mutable {
            state->send(std::move(message), std::move(completion));
        });
    }

    void close(std::uint16_t code, std::string reason) override {
        auto state = state_;
        onIoThread([state, code, reason = std::move(reason)]() mutable { state->close(code, std::move(reason)); });
    }

    void cancel() override {
        auto state = state_;
        onIoThread([state] { state->cancel(); });
    }

private:
    // False when the client is gone (its shutdown has already ended this connection).
    template <class Work>
    bool onIoThread(Work work) {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->alive)
            return false;
        asio::post(shared_->io, asio::bind_executor(shared_->io.get_executor(), std::move(work)));
        return true;
    }

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<ConnectionState> state_;
    std::shared_ptr<WebSocketInbox> inbox_;
};

} // namespace

class BeastWebSocketClient::Impl {
public:
    explicit Impl(const WebSocketClientConfiguration& configuration)
        : shared_(std::make_shared<Shared>(configuration.trustedCertificatesPem)) {}

    ~Impl() {
        bool started = false;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->alive = false;
            started = thread_.joinable();
        }
        // Without a connection ever made there is nothing to end, and nothing may be left in the loop: a command
        // that never runs would keep the state it holds, and with it the loop, alive for ever.
        if (!started)
            return;
        auto shared = shared_;
        asio::post(shared_->io, [shared] {
            for (auto& weak : shared->connections)
                if (auto state = weak.lock())
                    state->cancel();
            shared->connections.clear();
        });
        // The loop ends by itself once every cancelled operation has reported.
        guard_.reset();
        thread_.join();
    }

    std::shared_ptr<WebSocketConnection> connect(WebSocketRequest request, concurrency::Executor& executor) {
        startThread();
        auto inbox = std::make_shared<WebSocketInbox>(executor);
        auto url = HttpUrl::parse(request.url);
        auto refused = validateWebSocketRequest(request);
        // The proxy of the environment as the connection is asked for, as for HTTP: a user behind a mandatory proxy
        // keeps the event stream.
        std::optional<HttpProxy> proxy;
        if (url)
            proxy = HttpProxySettings::fromEnvironment().proxyFor(*url);
        auto state = std::make_shared<ConnectionState>(shared_, std::move(request), url.value_or(HttpUrl{}), inbox,
                                                       std::move(proxy));
        auto connection = std::make_shared<BeastWebSocketConnection>(shared_, state, inbox);
        if (refused) {
            inbox->end(std::move(*refused));
            return connection;
        }
        std::lock_guard lock(shared_->mutex);
        if (!shared_->alive) {
            inbox->end(failure(WebSocketErrorCode::cancelled, "the client is shutting down"));
            return connection;
        }
        auto shared = shared_;
        asio::post(shared_->io, [shared, state] {
            std::erase_if(shared->connections, [](const auto& weak) { return weak.expired(); });
            shared->connections.push_back(state);
            state->start();
        });
        return connection;
    }

private:
    // The first connection starts the I/O thread, before it or any connection of this client can post to it: a client
    // that never connects costs none.
    void startThread() {
        std::lock_guard lock(shared_->mutex);
        if (shared_->alive && !thread_.joinable())
            thread_ = std::thread([shared = shared_] { shared->io.run(); });
    }

    std::shared_ptr<Shared> shared_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_{shared_->io.get_executor()};
    // Started under the shared mutex by the first connection, while the client is alive.
    std::thread thread_;
};

BeastWebSocketClient::BeastWebSocketClient(WebSocketClientConfiguration configuration)
    : impl_(std::make_shared<Impl>(configuration)) {}

BeastWebSocketClient::~BeastWebSocketClient() = default;

std::shared_ptr<WebSocketConnection> BeastWebSocketClient::connect(WebSocketRequest request,
                                                                   concurrency::Executor& executor) {
    return impl_->connect(std::move(request), executor);
}

} // namespace orvane::platform::linux_host
