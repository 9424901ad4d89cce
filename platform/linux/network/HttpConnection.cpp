/*
 * Helpers for pooled HTTP connections: closing one, judging whether an idle one can be used again,
 * filling in its endpoints for metrics, and sorting read errors into connection losses or
 * malformed answers.
 */
#include "platform/linux/network/HttpConnection.h"

#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>

#include <poll.h>

namespace orvane::platform::linux_host {

namespace {

// An idle connection older than this is not used again: a server has most likely dropped it by then.
constexpr auto kIdleConnectionLimit = std::chrono::seconds(118);

} // namespace

void HttpConnection::close() {
    // Moving the callback out empties stopOpening, so any pending connection attempts are
    // abandoned at most once.
    if (auto stop = std::move(stopOpening))
        stop();
    boost::system::error_code ignored;
    // Shutdown and close act on the TCP socket beneath any TLS layer; errors are ignored because
    // the connection is being thrown away.
    socket().shutdown(Socket::shutdown_both, ignored);
    socket().close(ignored);
}

bool HttpConnection::looksAlive(concurrency::ContinuousInstant now) const {
    // Leftover bytes in the buffer would be taken as the start of the next answer, so such a
    // connection is not used again.
    if (now - idleSince > kIdleConnectionLimit || buffer.size() > 0)
        return false;
    pollfd check{};
    check.fd = const_cast<HttpConnection*>(this)->socket().native_handle();
    check.events = POLLIN;
    // A zero-timeout poll reports nothing pending only while the peer has neither closed nor sent
    // anything, so readability means the connection is unfit.
    return ::poll(&check, 1, 0) == 0;
}

void HttpConnection::describe(HttpTransactionMetrics& transaction) {
    boost::system::error_code error;
    auto remote = socket().remote_endpoint(error);
    if (!error) {
        transaction.remoteAddress = remote.address().to_string();
        transaction.remotePort = remote.port();
    }
    auto local = socket().local_endpoint(error);
    if (!error) {
        transaction.localAddress = local.address().to_string();
        transaction.localPort = local.port();
    }
}

bool isAddressLiteral(const std::string& host) {
    boost::system::error_code error;
    boost::asio::ip::make_address(host, error);
    return !error;
}

bool isHttpConnectionLoss(const boost::system::error_code& error) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    return error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::broken_pipe ||
           error == asio::error::connection_aborted || error == http::error::end_of_stream ||
           error == http::error::partial_message || error == asio::ssl::error::stream_truncated;
}

int systemErrnoOf(const boost::system::error_code& error) {
    // Only system-category errors carry an errno; TLS or parser errors give 0.
    return error.category() == boost::system::system_category() ? error.value() : 0;
}

HttpTransportFailure httpReadFailure(const boost::system::error_code& error, const std::string& what) {
    // end_of_stream and partial_message belong to Beast's HTTP error category too. They are
    // excluded first, so they count as receive failures and not as malformed answers.
    const bool malformed = !isHttpConnectionLoss(error) &&
                           error.category() == make_error_code(boost::beast::http::error::bad_version).category();
    return HttpTransportFailure{malformed ? HttpTransportFailure::Phase::malformed
                                          : HttpTransportFailure::Phase::receive,
                                systemErrnoOf(error), 0, what + error.message()};
}

} // namespace orvane::platform::linux_host
