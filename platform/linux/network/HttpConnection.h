#pragma once

#include "concurrency/Clocks.h"
#include "platform/linux/network/HttpTransportFailure.h"
#include "platform/network/HttpMetrics.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// One connection of a session's pool to an origin (or to a proxy for it), plain or TLS. Network thread only.
struct HttpConnection {
    using Socket = boost::asio::ip::tcp::socket;

    HttpConnection(boost::asio::io_context& io, std::string poolKey) : poolKey(std::move(poolKey)), plain(io) {}

    Socket& socket() { return secure ? secure->next_layer() : plain; }
    void close();
    // Still fit to carry a request: the peer has neither closed it nor sent anything unasked, and it has not been
    // idle for so long that the server has most likely dropped it.
    bool looksAlive(concurrency::ContinuousInstant now) const;
    // The two ends' addresses into the transaction's metrics.
    void describe(HttpTransactionMetrics& transaction);

    const std::string poolKey;
    Socket plain;
    std::optional<boost::asio::ssl::stream<Socket>> secure;
    boost::beast::flat_buffer buffer;
    concurrency::ContinuousInstant idleSince{};
    bool counted = true; // holds one of its pool slots
    bool viaProxy = false;
    // Requests go to the proxy itself, in absolute form, rather than through a tunnel.
    bool forwardsToProxy = false;
    // An answer came before the whole request was sent: the rest of the request would be taken for the next one.
    bool spoilt = false;
    // The address connected to (the proxy's through a proxy).
    boost::asio::ip::tcp::endpoint remote;
    // TLS: the context it was made with, the name verified, and whether the server agreed on HTTP/1.1 in ALPN.
    std::shared_ptr<boost::asio::ssl::context> tls;
    std::string serverName;
    bool agreedOnProtocol = false;
    // While the connection is being opened: abandons the attempts still under way (see raceToConnect).
    std::function<void()> stopOpening;
};

// An IPv4 or IPv6 address rather than a name: there is nothing to look up.
bool isAddressLiteral(const std::string& host);
// The peer closed or reset the connection, or it ended in the middle of a message.
bool isHttpConnectionLoss(const boost::system::error_code& error);
// errno of a failed system call; 0 for any other error.
int systemErrnoOf(const boost::system::error_code& error);
// A read of an answer that failed: what the HTTP parser refused is a malformed answer, anything else broke the
// connection. `what` leads the detail.
HttpTransportFailure httpReadFailure(const boost::system::error_code& error, const std::string& what);

} // namespace orvane::platform::linux_host
