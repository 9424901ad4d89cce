#pragma once

#include "platform/linux/network/HttpProxySettings.h"
#include "platform/linux/network/HttpTransportFailure.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// Asks `proxy`, over `socket` already connected to it, for a tunnel to `host`:`port`: an HTTP CONNECT for an http
// proxy, a SOCKS5 CONNECT (RFC 1928, with the user name and password of RFC 1929 when the proxy URL has them) for a
// socks one. Once it returns none, the socket carries the origin's bytes as a direct connection would. `resolver`
// looks the origin's name up for a socks5 proxy (socks5h hands the name to the proxy). The HTTP side of the
// application and the WebSocket client share it, so both reach the same origins through the same proxy.
boost::asio::awaitable<std::optional<HttpTransportFailure>>
openProxyTunnel(boost::asio::ip::tcp::socket& socket, boost::asio::ip::tcp::resolver& resolver, const HttpProxy& proxy,
                const std::string& host, std::uint16_t port, const std::optional<std::string>& userAgent);

} // namespace orvane::platform::linux_host
