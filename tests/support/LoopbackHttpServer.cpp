/*
 * Implements the scripted HTTP/1.1 test server on top of LoopbackServerCore, with Impl as the
 * connection handler: the core's io thread calls connectionAccepted, serve and connectionEnded,
 * while test threads add routes, read records and wait. One mutex guards the routes, the records
 * and both counters, and the condition variable is notified after every change so that `waitFor`
 * checks its predicate again. Each connection runs `serveRequests`: parse a head, look up the
 * route, read the body if the route wants it, build the response, record the request, then write
 * the answer with its scripted delays and faults, looping while the connection can be reused. The
 * public class forwards every call to Impl.
 */
#include "tests/support/LoopbackHttpServer.h"

#include "tests/support/KeptRecords.h"
#include "tests/support/LoopbackServerCore.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <condition_variable>
#include <map>
#include <mutex>

namespace orvane::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request body above this limit makes the parser report an error, which ends the connection
// without an answer.
constexpr std::uint64_t kBodyLimit = 512ull * 1024 * 1024;

// Falls back to "Status" when Beast has no text, so the status line always has a reason phrase.
std::string reasonPhrase(int status) {
    auto text = http::obsolete_reason(static_cast<http::status>(status));
    return text.empty() ? "Status" : std::string(text);
}

// The two `route` overloads set exactly one of these, and findRoute's 404 uses `fixed`;
// serveRequests relies on this when it reads `*route.fixed` for a route without a handler.
struct Route {
    std::optional<TestResponse> fixed;
    TestRouteHandler handler;
};

} // namespace

class LoopbackHttpServer::Impl final : public LoopbackConnectionHandler {
public:
    // `core_` is built last, so it starts accepting only after the records and counters it reports
    // into exist.
    explicit Impl(const LoopbackHttpServerOptions& options)
        : recordRequests_(options.recordRequests), requests_(options.keptRequests),
          core_(options.tls, *this, options.address) {}

    // Stopping in the body joins the io thread before any member is destroyed, so no connection
    // coroutine runs against a half-destroyed Impl.
    ~Impl() override { stop(); }

    void stop() { core_.stop(); }

    std::uint16_t port() const { return core_.port(); }
    std::string url(std::string_view path) const { return core_.url(core_.secure() ? "https" : "http", path); }

    // A second route for the same method and path replaces the first; requests already being
    // answered keep the copy that findRoute gave them.
    void addRoute(std::string method, std::string path, Route route) {
        std::lock_guard lock(mutex_);
        routes_[{std::move(method), std::move(path)}] = std::move(route);
    }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_.all();
    }
    std::size_t connectionCount() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }
    std::size_t openConnectionCount() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    bool waitFor(std::function<bool()> predicate, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, predicate);
    }
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
        // `total()` counts forgotten records too, so a small `keptRequests` capacity does not
        // stall the wait; with `recordRequests` off nothing is added, so any count above zero
        // waits out the full timeout.
        return waitFor([&] { return requests_.total() >= count; }, timeout);
    }
    bool waitForOpen(std::size_t count, std::chrono::milliseconds timeout) const {
        // Exact equality, so a test can wait for 0 to see every connection closed.
        return waitFor([&] { return open_ == count; }, timeout);
    }

private:
    // Numbers start at 1 and are never reused; this is the value stored in
    // `RecordedRequest::connection`.
    std::uint64_t connectionAccepted() override {
        std::uint64_t number;
        {
            std::lock_guard lock(mutex_);
            number = ++connections_;
            ++open_;
        }
        changed_.notify_all();
        return number;
    }

    void connectionEnded(std::uint64_t) override {
        {
            std::lock_guard lock(mutex_);
            --open_;
        }
        changed_.notify_all();
    }

    asio::awaitable<void> serve(LoopbackStream& stream, std::uint64_t number) override {
        co_await serveRequests(stream, number);
        // A plain connection says it is done in both directions before it closes; a TLS one just closes.
        if (!stream.secure()) {
            beast::error_code ignored;
            // The error is ignored: the peer may already have closed its side.
            stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        }
    }

    // Returns a copy so a handler runs outside the lock; a method and path without a route get a
    // fixed 404 answer.
    Route findRoute(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex_);
        auto found = routes_.find({method, path});
        if (found != routes_.end())
            return found->second;
        TestResponse notFound;
        notFound.status = 404;
        notFound.body = "not found";
        return Route{notFound, nullptr};
    }

    // Notifies even when nothing is recorded, so waiters wake up and check their predicate again.
    void record(RecordedRequest request) {
        {
            std::lock_guard lock(mutex_);
            if (recordRequests_)
                requests_.add(std::move(request));
        }
        changed_.notify_all();
    }

    asio::awaitable<void> serveRequests(LoopbackStream& stream, std::uint64_t number) {
        // The buffer lives across requests: bytes read past one request's end (a pipelined next
        // request) are parsed in the next round; the parser is new each round because it holds a
        // single message.
        beast::flat_buffer buffer;
        while (true) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(kBodyLimit);
            auto [headError, headBytes] =
                co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
            // Any read failure, including the client closing between requests, ends the connection
            // silently.
            if (headError)
                co_return;
            RecordedRequest request;
            const auto& head = parser.get();
            request.method = std::string(head.method_string());
            request.target = std::string(head.target());
            // The path drops the query: "/a?b=1" gives "/a".
            request.path = request.target.substr(0, request.target.find('?'));
            for (const auto& field : head)
                request.headers.add(std::string(field.name_string()), std::string(field.value()));
            request.connection = number;
            Route route = findRoute(request.method, request.path);
            // Handler routes always read the body; fixed routes read it only when
            // `readRequestBody` asks for it.
            bool readBody = route.handler || route.fixed->readRequestBody;
            request.bodyRead = readBody;
            // The parser can already be done when the request has no body or all of it arrived
            // with the head.
            if (readBody && !parser.is_done()) {
                auto [bodyError, bodyBytes] =
                    co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
                if (bodyError)
                    co_return;
            }
            if (readBody)
                request.body = parser.get().body();
            bool keepAlive = parser.get().keep_alive();
            // The request is recorded only after the handler ran, so a test that waited for it
            // also sees the handler's effects.
            TestResponse response = route.handler ? route.handler(request) : *route.fixed;
            record(std::move(request));
            const bool answered = co_await answer(stream, response);
            // The end is reported whether or not the answer was written fully, so a test waiting
            // on it is not left hanging.
            if (response.held)
                response.held->noteEnded();
            if (!answered)
                co_return;
            // An unread body would still sit in the stream and be parsed as the next request's
            // head, so a connection whose body was skipped is always closed.
            if (!keepAlive || response.closeConnection || !readBody)
                co_return;
        }
    }

    // Zero or negative delays skip the timer; false when the wait fails, which every caller treats
    // as dropping the connection.
    static asio::awaitable<bool> pause(std::chrono::milliseconds delay) {
        if (delay <= std::chrono::milliseconds::zero())
            co_return true;
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        co_return !error;
    }

    static asio::awaitable<bool> writeAll(LoopbackStream& stream, std::string_view bytes) {
        auto [error, written] = co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                                                           asio::as_tuple(asio::use_awaitable));
        co_return !error;
    }

    // For status 200, no extra headers and body "hi", this gives "HTTP/1.1 200
    // OK\r\nContent-Length: 2\r\n\r\n".
    static std::string headOf(const TestResponse& response, bool chunked) {
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        if (response.closeConnection)
            head += "Connection: close\r\n";
        return head + "\r\n";
    }

    // A chunk is its size in hex, CRLF, the data and CRLF: a 26-byte piece starts with "1a\r\n".
    static std::string framed(std::string_view piece, bool chunked) {
        if (!chunked)
            return std::string(piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        return size + std::string(piece) + "\r\n";
    }

    // False when the connection is to be dropped.
    static asio::awaitable<bool> answer(LoopbackStream& stream, const TestResponse& response) {
        using Fault = TestResponse::Fault;
        // Looks for the release now and then: the test's thread cannot wake this one's timers.
        while (response.held && !response.held->isReleased()) {
            // One-millisecond polls keep the delay after the release short.
            if (!co_await pause(std::chrono::milliseconds(1)))
                co_return false;
        }
        if (!co_await pause(response.headDelay))
            co_return false;
        // With the body read, the loop discards incoming bytes until the client closes; otherwise
        // the day-long timer keeps the connection open, and stop() still ends it because the frame
        // is destroyed with the io context.
        if (response.fault == Fault::neverAnswer) {
            if (response.readRequestBody) {
                // Say nothing, but notice when the client gives up and closes.
                char scratch[4096];
                while (true) {
                    auto [error, read] =
                        co_await stream.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
                    if (error)
                        co_return false;
                }
            }
            asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(24));
            co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
            co_return false;
        }
        if (response.fault == Fault::closeBeforeHead)
            co_return false;
        // An endless body has no known length, so it is always chunked.
        bool chunked = response.chunked || response.fault == Fault::endlessBody;
        if (!co_await writeAll(stream, headOf(response, chunked)))
            co_return false;
        if (response.fault == Fault::closeAfterHead)
            co_return false;
        if (response.fault == Fault::endlessBody) {
            // A `pieceSize` of 0 means one-byte pieces here.
            std::string piece(std::max<std::size_t>(response.pieceSize, 1), 'x');
            while (true) {
                if (!co_await writeAll(stream, framed(piece, true)))
                    co_return false;
                if (!co_await pause(response.pieceDelay))
                    co_return false;
            }
        }
        std::string_view body = response.body;
        // The head has already announced the full body (its Content-Length, or chunks with no
        // terminator), so with a 10-byte body and `closeAfterBodyBytes` 4, four bytes go out and
        // the client sees the body end early.
        if (response.fault == Fault::closeMidBody)
            body = body.substr(0, std::min(body.size(), response.closeAfterBodyBytes));
        // With a 10-byte body and `pieceSize` 4, pieces of 4, 4 and 2 are written, with
        // `pieceDelay` before the second and third; a `pieceSize` of 0 sends the whole body in one
        // piece.
        std::size_t pieceSize = response.pieceSize == 0 ? std::max<std::size_t>(body.size(), 1) : response.pieceSize;
        for (std::size_t offset = 0; offset < body.size(); offset += pieceSize) {
            if (offset > 0 && !co_await pause(response.pieceDelay))
                co_return false;
            if (!co_await writeAll(stream, framed(body.substr(offset, pieceSize), chunked)))
                co_return false;
        }
        if (response.fault == Fault::closeMidBody)
            co_return false;
        // The zero-size chunk ends a chunked body.
        if (chunked && !co_await writeAll(stream, "0\r\n\r\n"))
            co_return false;
        co_return true;
    }

    const bool recordRequests_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    KeptRecords<RecordedRequest> requests_;
    // Connections ever accepted, unlike `open_`, which goes down again as they end.
    std::size_t connections_ = 0;
    std::size_t open_ = 0;
    // Last: connection frames destroyed with the core still report to the members above.
    LoopbackServerCore core_;
};

LoopbackHttpServer::LoopbackHttpServer(LoopbackHttpServerOptions options) : impl_(std::make_unique<Impl>(options)) {}

LoopbackHttpServer::~LoopbackHttpServer() = default;

std::uint16_t LoopbackHttpServer::port() const {
    return impl_->port();
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return impl_->url(path);
}

void LoopbackHttpServer::route(std::string method, std::string path, TestResponse response) {
    impl_->addRoute(std::move(method), std::move(path), Route{std::move(response), nullptr});
}

void LoopbackHttpServer::route(std::string method, std::string path, TestRouteHandler handler) {
    impl_->addRoute(std::move(method), std::move(path), Route{std::nullopt, std::move(handler)});
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    return impl_->requests();
}
std::size_t LoopbackHttpServer::connectionCount() const {
    return impl_->connectionCount();
}
std::size_t LoopbackHttpServer::openConnectionCount() const {
    return impl_->openConnectionCount();
}

bool LoopbackHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->waitForRequests(count, timeout);
}

bool LoopbackHttpServer::waitForOpenConnections(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->waitForOpen(count, timeout);
}

void LoopbackHttpServer::stop() {
    impl_->stop();
}

} // namespace orvane::testsupport
