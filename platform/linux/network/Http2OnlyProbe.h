#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

struct ssl_st;

namespace orvane::platform::linux_host {

// The protocol the server agreed to in ALPN; empty when it took none (a server without ALPN).
std::string agreedProtocol(ssl_st* session);

// Whether the server at `endpoint` takes HTTP/2 when it is offered alone. Asked once a server that agreed on no
// protocol closed a fresh connection without a byte of answer to an HTTP/1.1 request: an HTTP/2-only server does
// exactly that, and this tells it from a server that merely dropped the connection. Gives up (false) after `limit`.
boost::asio::awaitable<bool> serverTakesHttp2(boost::asio::any_io_executor executor,
                                              boost::asio::ip::tcp::endpoint endpoint,
                                              std::shared_ptr<boost::asio::ssl::context> context,
                                              std::string serverName, std::chrono::steady_clock::duration limit);

} // namespace orvane::platform::linux_host
