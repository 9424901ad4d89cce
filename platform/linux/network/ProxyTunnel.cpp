/*
 * Turns a TCP connection already open to a proxy into a tunnel to a destination host and port,
 * using coroutines on Boost.Asio. `openProxyTunnel` chooses between an HTTP CONNECT exchange
 * parsed with Boost.Beast and a SOCKS5 exchange. The SOCKS5 exchange is a greeting, an optional
 * user and password login, and a CONNECT request. Each path returns an empty optional on success
 * and otherwise an HttpTransportFailure, whose phase separates a broken connection, a proxy
 * refusal, a malformed answer and a failed lookup. The caller's socket and resolver are used in
 * place and must outlive the awaits.
 */
#include "platform/linux/network/ProxyTunnel.h"

#include "platform/linux/network/HttpConnection.h"
#include "platform/linux/network/HttpRequestHead.h"

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>

namespace orvane::platform::linux_host {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Phase = HttpTransportFailure::Phase;

// With `as_tuple`, each `co_await` yields an (error, result) tuple instead of throwing, so every
// step checks its own error.
constexpr auto kTunnelAwait = asio::as_tuple(asio::use_awaitable);
// Cap on the size of the CONNECT answer's header.
constexpr std::size_t kTunnelAnswerLimit = 64 * 1024;

constexpr std::uint8_t kSocksVersion = 5;
constexpr std::uint8_t kSocksNoAuthentication = 0x00;
constexpr std::uint8_t kSocksUserPassword = 0x02;
// The version of the user name and password exchange, apart from the protocol's own. Some deployed proxies answer
// the login in the protocol's version instead; other clients take that answer too, so it is understood as well.
constexpr std::uint8_t kSocksLoginVersion = 0x01;
constexpr std::uint8_t kSocksNoAcceptableMethod = 0xff;
constexpr std::uint8_t kSocksConnect = 0x01;
constexpr std::uint8_t kSocksIpv4 = 0x01;
constexpr std::uint8_t kSocksName = 0x03;
constexpr std::uint8_t kSocksIpv6 = 0x04;

// A refusal is a decision by the proxy, so it carries no errno.
HttpTransportFailure refusal(const HttpProxy& proxy, const std::string& what) {
    return HttpTransportFailure{Phase::proxyRefusal, 0, 0, "the proxy " + proxy.address() + " " + what};
}

// `what` completes the sentence, as in "Failed to greet the proxy ...". Transport errors while
// talking to the proxy count as the connect phase.
HttpTransportFailure broken(const HttpProxy& proxy, const boost::system::error_code& error, const std::string& what) {
    return HttpTransportFailure{Phase::connect, systemErrnoOf(error), 0,
                                "Failed to " + what + " the proxy " + proxy.address() + ": " + error.message()};
}

// Maps a SOCKS5 reply code to text by index, from 0 (success) to 8; any higher code becomes "reply
// N".
std::string socksReplyText(std::uint8_t reply) {
    static constexpr const char* kReplies[] = {"succeeded",
                                               "general SOCKS server failure",
                                               "connection not allowed by ruleset",
                                               "network unreachable",
                                               "host unreachable",
                                               "connection refused",
                                               "TTL expired",
                                               "command not supported",
                                               "address type not supported"};
    return reply < std::size(kReplies) ? kReplies[reply] : "reply " + std::to_string(reply);
}

// Writes the CONNECT request and reads only the response header. Any 2xx status opens the tunnel;
// any other status becomes a refusal naming the status and reason.
asio::awaitable<std::optional<HttpTransportFailure>> connectTunnel(tcp::socket& socket, const HttpProxy& proxy,
                                                                   const std::string& host, std::uint16_t port,
                                                                   const std::optional<std::string>& userAgent) {
    const std::string request = composeTunnelRequest(host, port, proxy, userAgent);
    auto [writeError, written] = co_await asio::async_write(socket, asio::buffer(request), kTunnelAwait);
    if (writeError)
        co_return broken(proxy, writeError, "ask for a tunnel");
    boost::beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    parser.header_limit(kTunnelAnswerLimit);
    // A CONNECT's answer has no body when it opens the tunnel; a refusal's body is of no interest.
    parser.skip(true);
    auto [readError, read] = co_await http::async_read_header(socket, buffer, parser, kTunnelAwait);
    if (readError)
        co_return httpReadFailure(readError, "Failed to read the proxy's answer to CONNECT: ");
    const int status = parser.get().result_int();
    if (status < 200 || status >= 300)
        co_return refusal(proxy,
                          "refused the tunnel: " + std::to_string(status) + " " + std::string(parser.get().reason()));
    // Bytes read past the header sit in this local buffer and would be lost with it, so any such
    // bytes count as malformed.
    if (buffer.size() > 0)
        co_return HttpTransportFailure{Phase::malformed, 0, 0, "the proxy sent bytes before the tunnel was used"};
    co_return std::nullopt;
}

// The destination of a SOCKS5 CONNECT: an address, or the name for the proxy to look up.
asio::awaitable<std::variant<std::string, HttpTransportFailure>>
socksDestination(tcp::resolver& resolver, const HttpProxy& proxy, const std::string& host, std::uint16_t port) {
    // A literal IPv4 or IPv6 host parses here. A name is resolved locally only for the socks5
    // kind, using the first result; any other kind passes the name on for the proxy to look up.
    boost::system::error_code error;
    auto address = asio::ip::make_address(host, error);
    if (error && proxy.kind == HttpProxy::Kind::socks5) {
        auto [lookupError, results] = co_await resolver.async_resolve(host, std::to_string(port), kTunnelAwait);
        if (lookupError || results.empty())
            co_return HttpTransportFailure{Phase::lookup, 0, 0, "Could not resolve host: " + host};
        address = results.begin()->endpoint().address();
        error = {};
    }
    // Holds the address type byte, then the address, then two port bytes, ready to append to the
    // CONNECT request.
    std::string destination;
    if (!error && address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        destination.push_back(static_cast<char>(kSocksIpv4));
        destination.append(bytes.begin(), bytes.end());
    } else if (!error) {
        const auto bytes = address.to_v6().to_bytes();
        destination.push_back(static_cast<char>(kSocksIpv6));
        destination.append(bytes.begin(), bytes.end());
    } else {
        // The name's length travels in a single byte, hence 255.
        if (host.size() > 255)
            co_return refusal(proxy, "cannot be given a host name longer than 255 bytes");
        destination.push_back(static_cast<char>(kSocksName));
        destination.push_back(static_cast<char>(host.size()));
        destination += host;
    }
    // The port goes in network byte order; for example, 443 becomes 0x01 0xBB.
    destination.push_back(static_cast<char>(port >> 8));
    destination.push_back(static_cast<char>(port & 0xff));
    co_return destination;
}

// Runs the greeting, optional login, CONNECT request and reply in that order, reading a fixed-size
// answer at each step and stopping at the first failure.
asio::awaitable<std::optional<HttpTransportFailure>> socksTunnel(tcp::socket& socket, tcp::resolver& resolver,
                                                                 const HttpProxy& proxy, const std::string& host,
                                                                 std::uint16_t port) {
    auto destination = co_await socksDestination(resolver, proxy, host, port);
    if (auto* failed = std::get_if<HttpTransportFailure>(&destination))
        co_return std::move(*failed);
    const bool withCredentials = proxy.socksUser.has_value();
    // The greeting is the version, a count of methods, then the methods: 05 01 00 without
    // credentials, 05 02 00 02 with them.
    std::string greeting{static_cast<char>(kSocksVersion), static_cast<char>(withCredentials ? 2 : 1),
                         static_cast<char>(kSocksNoAuthentication)};
    if (withCredentials)
        greeting.push_back(static_cast<char>(kSocksUserPassword));
    std::array<std::uint8_t, 2> choice{};
    if (auto [error, n] = co_await asio::async_write(socket, asio::buffer(greeting), kTunnelAwait); error)
        co_return broken(proxy, error, "greet");
    if (auto [error, n] = co_await asio::async_read(socket, asio::buffer(choice), kTunnelAwait); error)
        co_return broken(proxy, error, "read the answer to the greeting of");
    if (choice[0] != kSocksVersion)
        co_return HttpTransportFailure{Phase::malformed, 0, 0, "the proxy " + proxy.address() + " is no SOCKS5 proxy"};
    // No authentication is always accepted; user and password only when it was offered.
    if (choice[1] == kSocksNoAcceptableMethod ||
        (choice[1] != kSocksNoAuthentication && !(withCredentials && choice[1] == kSocksUserPassword)))
        co_return refusal(proxy, "refused every SOCKS authentication method offered");
    if (choice[1] == kSocksUserPassword) {
        const std::string& user = *proxy.socksUser;
        // A missing password is sent as an empty one.
        const std::string password = proxy.socksPassword.value_or("");
        if (user.size() > 255 || password.size() > 255)
            co_return refusal(proxy, "cannot be given a user name or password longer than 255 bytes");
        // The login is the version, user length, user, password length, then password; a status
        // byte of 0 in the verdict means accepted.
        std::string login{static_cast<char>(kSocksLoginVersion), static_cast<char>(user.size())};
        login += user;
        login.push_back(static_cast<char>(password.size()));
        login += password;
        std::array<std::uint8_t, 2> verdict{};
        if (auto [error, n] = co_await asio::async_write(socket, asio::buffer(login), kTunnelAwait); error)
            co_return broken(proxy, error, "log in to");
        if (auto [error, n] = co_await asio::async_read(socket, asio::buffer(verdict), kTunnelAwait); error)
            co_return broken(proxy, error, "read the login answer of");
        if (verdict[0] != kSocksLoginVersion && verdict[0] != kSocksVersion)
            co_return HttpTransportFailure{Phase::malformed, 0, 0,
                                           "the proxy " + proxy.address() +
                                               " answered the user name and password in an unknown version (" +
                                               std::to_string(verdict[0]) + ")"};
        if (verdict[1] != 0)
            co_return refusal(proxy, "refused the user name and password");
    }
    // The request is the version, the CONNECT command and a reserved zero byte, followed by the
    // destination.
    std::string request{static_cast<char>(kSocksVersion), static_cast<char>(kSocksConnect), 0};
    request += std::get<std::string>(destination);
    if (auto [error, n] = co_await asio::async_write(socket, asio::buffer(request), kTunnelAwait); error)
        co_return broken(proxy, error, "ask for a tunnel through");
    // The reply's fixed head is the version, reply code, reserved byte and address type.
    std::array<std::uint8_t, 4> reply{};
    if (auto [error, n] = co_await asio::async_read(socket, asio::buffer(reply), kTunnelAwait); error)
        co_return broken(proxy, error, "read the tunnel answer of");
    if (reply[0] != kSocksVersion)
        co_return HttpTransportFailure{Phase::malformed, 0, 0, "the proxy " + proxy.address() + " is no SOCKS5 proxy"};
    if (reply[1] != 0)
        co_return refusal(proxy, "refused the tunnel: " + socksReplyText(reply[1]));
    // The address the proxy connected from, which nothing here needs; it must be read all the same.
    std::size_t bound = 2;
    if (reply[3] == kSocksIpv4) {
        bound += 4;
    } else if (reply[3] == kSocksIpv6) {
        bound += 16;
    } else if (reply[3] == kSocksName) {
        std::array<std::uint8_t, 1> length{};
        if (auto [error, n] = co_await asio::async_read(socket, asio::buffer(length), kTunnelAwait); error)
            co_return broken(proxy, error, "read the tunnel answer of");
        bound += length[0];
    } else {
        co_return HttpTransportFailure{Phase::malformed, 0, 0,
                                       "the proxy " + proxy.address() + " answered with an unknown address type"};
    }
    std::string ignored(bound, '\0');
    if (auto [error, n] = co_await asio::async_read(socket, asio::buffer(ignored), kTunnelAwait); error)
        co_return broken(proxy, error, "read the tunnel answer of");
    co_return std::nullopt;
}

} // namespace

// HTTP proxies get a CONNECT request; every other kind goes through SOCKS5. On success the
// socket's next byte belongs to the tunnel.
asio::awaitable<std::optional<HttpTransportFailure>> openProxyTunnel(tcp::socket& socket, tcp::resolver& resolver,
                                                                     const HttpProxy& proxy, const std::string& host,
                                                                     std::uint16_t port,
                                                                     const std::optional<std::string>& userAgent) {
    if (proxy.kind == HttpProxy::Kind::http)
        co_return co_await connectTunnel(socket, proxy, host, port, userAgent);
    co_return co_await socksTunnel(socket, resolver, proxy, host, port);
}

} // namespace orvane::platform::linux_host
