#include "platform/linux/network/HttpExchange.h"

#include "platform/linux/network/Http2OnlyProbe.h"
#include "platform/linux/network/HttpConnection.h"
#include "platform/linux/network/HttpContentDecoder.h"
#include "platform/linux/network/HttpRequestHead.h"
#include "platform/linux/network/HttpTransfer.h"
#include "platform/linux/network/HttpTransportFailure.h"
#include "platform/network/HttpRedirectRules.h"
#include "platform/network/HttpTaskChannel.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>

#include <unistd.h>

#include <tuple>

namespace orvane::platform::linux_host {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Phase = HttpTransportFailure::Phase;

constexpr auto kExchangeAwait = asio::as_tuple(asio::use_awaitable);

// A redirect's own body is kept only for the case that the redirect is refused after all; redirect bodies are tiny.
constexpr std::size_t kHeldRedirectBodyLimit = 64 * 1024;
constexpr std::size_t kUploadPiece = 64 * 1024;
constexpr std::size_t kBodyReadPiece = 64 * 1024;
constexpr std::size_t kResponseHeadLimit = 256 * 1024;
// The one handshake that tells an HTTP/2-only server from a dropped connection; a live server answers at once.
constexpr auto kHttp2ProbeLimit = std::chrono::seconds(3);

std::string httpVersionName(unsigned version) {
    return version == 10 ? "http/1.0" : "http/1.1";
}

// The body going out beside the reading of the answer.
struct Upload {
    bool finished = false;
    bool stopped = false; // a final answer came first
    error_code error;
};

// One exchange on the hop's connection, over either kind of stream. Lives in the frame of runHttpExchange.
class Exchange {
public:
    Exchange(HttpExchangeOwner& owner, std::optional<std::string> userAgent)
        : owner_(owner), userAgent_(std::move(userAgent)) {}

    // Sends the request and reads the response on the hop's connection. `mayRetry`: a failure of a reused connection
    // before any byte of the answer may be retried once on a new connection.
    template <class Stream>
    asio::awaitable<HttpExchangeOutcome> exchange(Stream& stream, std::shared_ptr<HttpTransfer> transfer, unsigned hop,
                                                  bool mayRetry) {
        HttpTransfer& t = *transfer;
        auto connection = t.connection;
        const bool reused = t.transaction.reusedConnection;
        // Plain http through an http proxy goes to the proxy in absolute form; anything else runs in a tunnel, as if
        // direct.
        const HttpProxy* forwardProxy = connection->forwardsToProxy ? &*t.proxy : nullptr;
        const std::string head = composeHttpRequestHead(t.current, *t.url, t.bodyLength, userAgent_, forwardProxy);
        t.requestSent = false;
        t.answerStarted = false;
        t.transaction.requestStart = owner_.clocks().continuousNow();
        t.transaction.requestHeaderBytesSent = static_cast<std::int64_t>(head.size());
        t.transaction.requestBodyBytesSent = 0;
        auto [headError, headWritten] = co_await asio::async_write(stream, asio::buffer(head), kExchangeAwait);
        if (t.isStale(hop))
            co_return HttpExchangeOutcome::failed;
        // Retrying is safe when the server cannot have acted on the request: it never got a byte of it, or the
        // request is idempotent (repeating it changes nothing more than the first time).
        const bool retryable = mayRetry && reused && (headWritten == 0 || isIdempotent(t.current.method));
        if (headError) {
            if (retryable && isHttpConnectionLoss(headError))
                co_return HttpExchangeOutcome::retry;
            endWith(t, HttpTransportFailure{Phase::send, systemErrnoOf(headError), 0,
                                            "Failed to send the request: " + headError.message()});
            co_return HttpExchangeOutcome::failed;
        }
        t.noteProgress();
        auto upload = std::make_shared<Upload>();
        if (!t.bodyLength) {
            upload->finished = true;
            t.requestSent = true;
            t.transaction.requestEnd = owner_.clocks().continuousNow();
            co_return co_await receive(stream, transfer, hop, retryable, upload);
        }
        // The answer is read while the body goes out: a server may refuse an upload (413, 401) before it has all of
        // it, and then stop reading or close; its answer is what the caller must see, not the broken upload.
        using namespace asio::experimental::awaitable_operators;
        co_return co_await (sendBody(stream, transfer, hop, upload) &&
                            receive(stream, transfer, hop, retryable, upload));
    }

    // Reads the response head (interim 1xx answers are read and dropped) and its body. A final answer that comes
    // before the whole body was sent stops the upload and is delivered; that connection is not used again.
    template <class Stream>
    asio::awaitable<HttpExchangeOutcome> receive(Stream& stream, std::shared_ptr<HttpTransfer> transfer, unsigned hop,
                                                 bool retryable, std::shared_ptr<Upload> upload) {
        HttpTransfer& t = *transfer;
        auto connection = t.connection;
        if (connection->buffer.size() == 0) {
            // An error shows in the read of the head that follows.
            co_await connection->socket().async_wait(tcp::socket::wait_read, kExchangeAwait);
            if (t.isStale(hop))
                co_return HttpExchangeOutcome::failed;
        }
        t.answerStarted = true;
        t.noteProgress();
        t.transaction.responseStart = owner_.clocks().continuousNow();
        std::optional<http::response_parser<http::buffer_body>> parser;
        std::int64_t headBytes = 0;
        for (bool afterInterim = false;; afterInterim = true) {
            error_code readError;
            std::size_t bytes = 0;
            if (afterInterim) {
                readError = co_await awaitNextHead(stream, t, *connection);
                if (t.isStale(hop))
                    co_return HttpExchangeOutcome::failed;
            }
            if (!readError) {
                parser.emplace();
                parser->header_limit(kResponseHeadLimit);
                parser->body_limit(boost::none);
                if (t.current.method == "HEAD")
                    parser->skip(true);
                std::tie(readError, bytes) =
                    co_await http::async_read_header(stream, connection->buffer, *parser, kExchangeAwait);
                if (t.isStale(hop))
                    co_return HttpExchangeOutcome::failed;
            }
            headBytes += static_cast<std::int64_t>(bytes);
            if (readError) {
                if (retryable && headBytes == 0 && isHttpConnectionLoss(readError)) {
                    // Ends an upload still under way on it before the request is sent again.
                    connection->close();
                    co_return HttpExchangeOutcome::retry;
                }
                if (upload->error && isHttpConnectionLoss(readError))
                    endWith(t, HttpTransportFailure{Phase::send, systemErrnoOf(upload->error), 0,
                                                    "Failed to send the request body: " + upload->error.message()});
                else if (headBytes == 0 && !t.transaction.reusedConnection && isHttpConnectionLoss(readError) &&
                         co_await speaksOnlyHttp2(*connection) && !t.isStale(hop))
                    endWith(t, HttpTransportFailure{Phase::protocol, 0, 0,
                                                    "the server speaks only HTTP/2, which this client does not: it "
                                                    "closed the connection on an HTTP/1.1 request"});
                else if (!t.isStale(hop))
                    failReading(t, readError, "Failed to receive the response head: ");
                co_return HttpExchangeOutcome::failed;
            }
            const int status = parser->get().result_int();
            if (status < 100 || status >= 200 || status == 101)
                break;
        }
        if (!upload->finished) {
            upload->stopped = true;
            connection->spoilt = true;
            t.transaction.requestEnd = owner_.clocks().continuousNow();
        }
        t.transaction.responseHeaderBytesReceived = headBytes;
        co_await receiveBody(stream, transfer, hop, *parser);
        co_return HttpExchangeOutcome::answered;
    }

    // After an interim answer the exchange waits for the final head again, and that wait is the server's time to
    // answer, as before any byte: the stall limit leaves it alone until a byte of the next head comes. That byte is
    // read through the stream rather than awaited on the socket: over TLS it may already sit in the stream's record
    // layer, read from the socket together with the interim head.
    template <class Stream>
    asio::awaitable<error_code> awaitNextHead(Stream& stream, HttpTransfer& t, HttpConnection& connection) {
        t.answerStarted = false;
        if (connection.buffer.size() == 0) {
            auto [error, got] =
                co_await stream.async_read_some(connection.buffer.prepare(kBodyReadPiece), kExchangeAwait);
            connection.buffer.commit(got);
            if (error)
                co_return error;
        }
        t.answerStarted = true;
        t.noteProgress();
        co_return error_code{};
    }

    // A direct TLS connection whose server agreed on no protocol, then closed on our HTTP/1.1 request without a
    // word: an HTTP/2-only server does that; one more handshake offering HTTP/2 alone tells.
    asio::awaitable<bool> speaksOnlyHttp2(const HttpConnection& connection) {
        if (!connection.secure || connection.agreedOnProtocol || connection.viaProxy)
            co_return false;
        co_return co_await serverTakesHttp2(co_await asio::this_coro::executor, connection.remote, connection.tls,
                                            connection.serverName, kHttp2ProbeLimit);
    }

    static bool isIdempotent(const std::string& method) {
        return isSafeHttpMethod(method) || method == "PUT" || method == "DELETE";
    }

    // Sends the request body beside the reading of the answer. A failed write is left for the reading side to
    // report: the server may have answered before it stopped taking the body.
    template <class Stream>
    asio::awaitable<void> sendBody(Stream& stream, std::shared_ptr<HttpTransfer> transfer, unsigned hop,
                                   std::shared_ptr<Upload> upload) {
        HttpTransfer& t = *transfer;
        const std::int64_t length = *t.bodyLength;
        const auto* memory = std::get_if<std::string>(&t.current.body);
        std::string piece;
        std::int64_t sent = 0;
        while (sent < length) {
            if (upload->stopped || t.isStale(hop))
                co_return;
            const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length - sent, kUploadPiece));
            asio::const_buffer bytes;
            if (memory != nullptr) {
                bytes = asio::buffer(memory->data() + sent, wanted);
            } else {
                piece.resize(wanted);
                const auto got = ::pread(t.file, piece.data(), wanted, static_cast<off_t>(sent));
                if (got <= 0) {
                    // The file shrank or became unreadable while it was being sent.
                    owner_.endTransfer(t, HttpError::urlLoading(HttpErrorCode::requestBodyStreamExhausted,
                                                                "the upload file ended before its announced length"));
                    co_return;
                }
                bytes = asio::buffer(piece.data(), static_cast<std::size_t>(got));
            }
            auto [error, written] = co_await asio::async_write(stream, bytes, kExchangeAwait);
            if (upload->stopped || t.isStale(hop))
                co_return;
            sent += static_cast<std::int64_t>(written);
            t.noteProgress();
            t.transaction.requestBodyBytesSent = sent;
            if (error) {
                upload->error = error;
                co_return;
            }
            t.channel->reportUploadProgress(sent, length);
        }
        upload->finished = true;
        t.requestSent = true;
        t.transaction.requestEnd = owner_.clocks().continuousNow();
    }

    void failReading(HttpTransfer& t, const error_code& error, const std::string& what) {
        endWith(t, httpReadFailure(error, what));
    }

    HttpResponse responseOf(const HttpTransfer& t, const http::response_parser<http::buffer_body>& parser) const {
        HttpResponse response;
        const auto& message = parser.get();
        response.statusCode = message.result_int();
        response.url = t.current.url;
        for (const auto& field : message)
            response.headers.add(std::string(field.name_string()), std::string(field.value()));
        response.httpVersion = httpVersionName(message.version());
        return response;
    }

    template <class Stream>
    asio::awaitable<void> receiveBody(Stream& stream, std::shared_ptr<HttpTransfer> transfer, unsigned hop,
                                      http::response_parser<http::buffer_body>& parser) {
        HttpTransfer& t = *transfer;
        auto connection = t.connection;
        HttpResponse response = responseOf(t, parser);
        t.transaction.statusCode = response.statusCode;
        t.transaction.networkProtocolName = response.httpVersion;
        std::optional<HttpContentDecoder> decoder;
        if (auto coding = response.headers.get("Content-Encoding"))
            decoder = HttpContentDecoder::forEncoding(*coding);
        if (t.current.redirectPolicy != HttpRedirectPolicy::refuse && makeRedirectedRequest(t.current, response)) {
            t.holdForRedirect = true;
            t.heldResponse = std::move(response);
        } else {
            t.channel->publishResponse(std::move(response));
        }

        std::string buffer(kBodyReadPiece, '\0');
        std::string decoded;
        std::int64_t received = 0;
        t.transaction.responseBodyBytesReceived = 0;
        while (!parser.is_done()) {
            parser.get().body().data = buffer.data();
            parser.get().body().size = buffer.size();
            parser.get().body().more = true;
            auto [error, ignored] = co_await http::async_read_some(stream, connection->buffer, parser, kExchangeAwait);
            if (t.isStale(hop))
                co_return;
            const std::size_t got = buffer.size() - parser.get().body().size;
            t.noteProgress();
            received += static_cast<std::int64_t>(got);
            t.transaction.responseBodyBytesReceived = received;
            std::string_view piece(buffer.data(), got);
            if (decoder && got > 0) {
                // Each decoded piece is handed over before more is inflated (see HttpContentDecoder::next).
                bool decodes = decoder->feed(piece);
                while (decodes && (decodes = decoder->next(decoded, kBodyReadPiece)) && !decoded.empty()) {
                    if (!co_await deliver(t, hop, decoded))
                        co_return;
                }
                if (!decodes) {
                    endWith(t, HttpTransportFailure{Phase::decoding, 0, 0, "the body does not decode"});
                    co_return;
                }
            } else if (!piece.empty() && !co_await deliver(t, hop, piece)) {
                co_return;
            }
            if (error == ssl::error::stream_truncated && parser.need_eof()) {
                // A body that runs to the end of the connection, ended by a server that closed TLS without saying
                // so: the end of the connection is the end of the body all the same.
                error_code ended;
                parser.put_eof(ended);
                error = ended;
            }
            if (error && error != http::error::need_buffer) {
                failReading(t, error, "Failed to receive the response body: ");
                co_return;
            }
        }
        if (decoder && !decoder->isComplete()) {
            endWith(t, HttpTransportFailure{Phase::decoding, 0, 0, "the encoded body ended early"});
            co_return;
        }
        t.transaction.responseEnd = owner_.clocks().continuousNow();
        owner_.responseEnded(transfer,
                             parser.keep_alive() && !connection->spoilt && !requestClosesConnection(t.current));
    }

    // Hands a piece of the body to the consumer, waiting while it is behind. False when the hop ended meanwhile.
    asio::awaitable<bool> deliver(HttpTransfer& t, unsigned hop, std::string_view piece) {
        if (t.holdForRedirect) {
            auto room = kHeldRedirectBodyLimit - std::min(kHeldRedirectBodyLimit, t.heldBody.size());
            t.heldBody.append(piece.substr(0, room));
            co_return true;
        }
        while (!t.channel->offerBody(piece)) {
            t.paused = true;
            t.wake.expires_at(asio::steady_timer::time_point::max());
            co_await t.wake.async_wait(kExchangeAwait);
            if (t.isStale(hop))
                co_return false;
            t.noteProgress();
        }
        co_return true;
    }

private:
    void endWith(HttpTransfer& t, const HttpTransportFailure& failure) {
        owner_.endTransfer(t, mapTransportFailure(failure));
    }

    HttpExchangeOwner& owner_;
    const std::optional<std::string> userAgent_;
};

} // namespace

asio::awaitable<HttpExchangeOutcome> runHttpExchange(HttpExchangeOwner& owner, std::optional<std::string> userAgent,
                                                     std::shared_ptr<HttpTransfer> transfer, unsigned hop,
                                                     bool mayRetry) {
    Exchange exchange(owner, std::move(userAgent));
    auto connection = transfer->connection;
    if (connection->secure)
        co_return co_await exchange.exchange(*connection->secure, transfer, hop, mayRetry);
    co_return co_await exchange.exchange(connection->plain, transfer, hop, mayRetry);
}

} // namespace orvane::platform::linux_host
