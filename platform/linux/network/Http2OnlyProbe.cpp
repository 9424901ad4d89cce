/*
 * Checks whether a TLS server takes HTTP/2 when it is offered alone: a TCP connect and handshake
 * race a timer, and the answer is true only if ALPN settled on h2. The server's certificate is
 * verified as usual, by IP address or by host name. The connection is always closed afterwards,
 * and it carries no request.
 */
#include "platform/linux/network/Http2OnlyProbe.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/ssl.h>

namespace orvane::platform::linux_host {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Operations return their error in a tuple instead of throwing, so each failure becomes a plain
// false.
constexpr auto kProbeAwait = asio::as_tuple(asio::use_awaitable);
constexpr unsigned char kHttp2Alpn[] = "\x02h2";

asio::awaitable<bool> handshakeOfferingHttp2(asio::ssl::stream<tcp::socket>& stream, tcp::endpoint endpoint) {
    auto [connectError] = co_await stream.next_layer().async_connect(endpoint, kProbeAwait);
    if (connectError)
        co_return false;
    auto [tlsError] = co_await stream.async_handshake(asio::ssl::stream_base::client, kProbeAwait);
    // This is true only when connect and handshake both succeed and the selected protocol is h2.
    co_return !tlsError && agreedProtocol(stream.native_handle()) == "h2";
}

asio::awaitable<bool> expire(asio::steady_timer& timer) {
    co_await timer.async_wait(kProbeAwait);
    // The timer's branch always yields false, so running out of time counts as a refusal.
    co_return false;
}

} // namespace

std::string agreedProtocol(ssl_st* session) {
    const unsigned char* name = nullptr;
    unsigned int length = 0;
    // OpenSSL leaves name null when no protocol was selected, which gives the empty string.
    SSL_get0_alpn_selected(session, &name, &length);
    return name == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(name), length);
}

asio::awaitable<bool> serverTakesHttp2(asio::any_io_executor executor, tcp::endpoint endpoint,
                                       std::shared_ptr<asio::ssl::context> context, std::string serverName,
                                       std::chrono::steady_clock::duration limit) {
    if (!context)
        co_return false;
    asio::ssl::stream<tcp::socket> stream(executor, *context);
    SSL* session = stream.native_handle();
    boost::system::error_code error;
    // The name is an address literal exactly when make_address parses it without error.
    const bool isAddress = (asio::ip::make_address(serverName, error), !error);
    // The server's certificate is verified as on any connection: an answer from an impostor tells nothing.
    const bool prepared = SSL_set_alpn_protos(session, kHttp2Alpn, sizeof(kHttp2Alpn) - 1) == 0 &&
                          (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), serverName.c_str()) == 1
                                     : SSL_set_tlsext_host_name(session, serverName.c_str()) == 1 &&
                                           SSL_set1_host(session, serverName.c_str()) == 1);
    if (!prepared)
        co_return false;
    asio::steady_timer timer(executor, limit);
    using namespace asio::experimental::awaitable_operators;
    // The || operator finishes with whichever branch completes first and cancels the other. Index
    // 0 of the result variant means the handshake branch won.
    auto outcome = co_await (handshakeOfferingHttp2(stream, endpoint) || expire(timer));
    stream.next_layer().close(error);
    co_return outcome.index() == 0 && std::get<0>(outcome);
}

} // namespace orvane::platform::linux_host
