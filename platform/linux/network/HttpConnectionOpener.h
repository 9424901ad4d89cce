#pragma once

#include "concurrency/Clocks.h"
#include "platform/linux/network/HostLookupFailures.h"
#include "platform/network/HttpError.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace orvane::platform::linux_host {

struct HttpConnection;
struct HttpTransfer;

// Makes the new connections of a session: the name lookup (a session keeps the addresses it resolved for a minute,
// and recalls the factory's memory of failed lookups), the TCP connection (the addresses raced, see raceToConnect),
// the proxy's tunnel (CONNECT for https through an http proxy, SOCKS5 for anything through a socks one), and the TLS
// handshake with the origin, which must agree on HTTP/1.1 if it agrees on anything; each step is measured into the
// hop's transaction and counts as progress against the stall limit. Network thread only.
class HttpConnectionOpener {
public:
    struct Settings {
        concurrency::Clocks& clocks;
        std::shared_ptr<HostLookupFailures> lookupFailures;
        std::optional<std::string> trustedCertificatesPem;
        std::optional<std::string> userAgent;
    };

    explicit HttpConnectionOpener(Settings settings);
    ~HttpConnectionOpener();

    // Opens `connection` for the transfer's hop `hop`. The reason it failed, if it did; what it returns once the hop
    // has gone stale (ended or moved on) means nothing.
    boost::asio::awaitable<std::optional<HttpError>> open(std::shared_ptr<HttpTransfer> transfer, unsigned hop,
                                                          HttpConnection& connection);

private:
    boost::asio::awaitable<std::optional<HttpError>> openTunnel(std::shared_ptr<HttpTransfer> transfer, unsigned hop,
                                                                HttpConnection& connection);
    boost::asio::awaitable<std::optional<HttpError>> handshake(std::shared_ptr<HttpTransfer> transfer, unsigned hop,
                                                               HttpConnection& connection);
    boost::asio::ssl::context* tlsContext();

    Settings settings_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    std::unordered_map<std::string,
                       std::pair<std::vector<boost::asio::ip::tcp::endpoint>, concurrency::ContinuousInstant>>
        lookups_;
};

} // namespace orvane::platform::linux_host
