#include "platform/linux/network/HttpConnectionOpener.h"

#include "platform/linux/network/HttpConnection.h"
#include "platform/linux/network/HttpRequestHead.h"
#include "platform/linux/network/HttpTransfer.h"
#include "platform/linux/network/HttpTransportFailure.h"
#include "platform/linux/network/TlsClientContexts.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace orvane::platform::linux_host {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using error_code = boost::system::error_code;
using Phase = HttpTransportFailure::Phase;

constexpr auto kOpenerAwait = asio::as_tuple(asio::use_awaitable);
// How long a name's addresses are kept by a session, so that requests to one host do not each start a lookup.
constexpr auto kKeptLookup = std::chrono::seconds(60);
constexpr std::size_t kTunnelAnswerLimit = 64 * 1024;

// Server name for SNI, and the name or address the certificate must carry.
bool prepareTls(SSL* session, const HttpUrl& url) {
    if (url.isIpLiteral())
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), url.host.c_str()) == 1;
    return SSL_set_tlsext_host_name(session, url.host.c_str()) == 1 && SSL_set1_host(session, url.host.c_str()) == 1;
}

HttpError failure(Phase phase, int systemErrno, std::string detail) {
    return mapTransportFailure(HttpTransportFailure{phase, systemErrno, 0, std::move(detail)});
}

} // namespace

HttpConnectionOpener::HttpConnectionOpener(Settings settings) : settings_(std::move(settings)) {}

HttpConnectionOpener::~HttpConnectionOpener() = default;

asio::awaitable<std::optional<HttpError>> HttpConnectionOpener::open(std::shared_ptr<HttpTransfer> transfer,
                                                                     unsigned hop, HttpConnection& connection) {
    HttpTransfer& t = *transfer;
    auto& clocks = settings_.clocks;
    const std::string& host = t.proxy ? t.proxy->host : t.url->host;
    const std::uint16_t portNumber = t.proxy ? t.proxy->port : t.url->effectivePort();
    const std::string port = std::to_string(portNumber);
    const std::string what = t.proxy ? "proxy" : "host";
    const bool literal = isAddressLiteral(host);
    std::vector<asio::ip::tcp::endpoint> endpoints;
    if (literal) {
        endpoints.emplace_back(asio::ip::make_address(host), portNumber);
    } else {
        t.transaction.domainLookupStart = clocks.continuousNow();
        const std::string name = host + ":" + port;
        auto cached = lookups_.find(name);
        if (cached != lookups_.end() && cached->second.second > clocks.continuousNow()) {
            endpoints = cached->second.first;
        } else {
            auto [error, results] = co_await t.resolver.async_resolve(host, port, kOpenerAwait);
            if (t.isStale(hop))
                co_return HttpError::cancelledError();
            if (error || results.empty()) {
                auto failed = failure(Phase::lookup, 0, "Could not resolve " + what + ": " + host);
                settings_.lookupFailures->remember(host, failed, clocks.continuousNow());
                co_return failed;
            }
            for (const auto& entry : results)
                endpoints.push_back(entry.endpoint());
            lookups_[name] = {endpoints, clocks.continuousNow() + kKeptLookup};
        }
        t.transaction.domainLookupEnd = clocks.continuousNow();
    }
    t.transaction.connectStart = clocks.continuousNow();
    auto [connectError, endpoint] = co_await asio::async_connect(connection.plain, endpoints, kOpenerAwait);
    if (t.isStale(hop))
        co_return HttpError::cancelledError();
    if (connectError)
        co_return failure(Phase::connect, systemErrnoOf(connectError),
                          std::string(t.proxy ? "Failed to connect to the proxy " : "Failed to connect to ") + host +
                              " port " + port + ": " + connectError.message());
    if (!literal)
        settings_.lookupFailures->forget(host);
    error_code ignored;
    connection.plain.set_option(asio::ip::tcp::no_delay(true), ignored);
    connection.plain.set_option(asio::socket_base::keep_alive(true), ignored);
    connection.viaProxy = t.proxy.has_value();
    t.transaction.proxyConnection = connection.viaProxy;
    connection.describe(t.transaction);
    if (t.url->scheme == "https") {
        if (t.proxy) {
            if (auto refused = co_await openTunnel(transfer, hop, connection))
                co_return refused;
        }
        if (auto failed = co_await handshake(transfer, hop, connection))
            co_return failed;
    }
    t.transaction.connectEnd = clocks.continuousNow();
    co_return std::nullopt;
}

// Asks the proxy for a tunnel to the origin; TLS with the origin then runs through it.
asio::awaitable<std::optional<HttpError>> HttpConnectionOpener::openTunnel(std::shared_ptr<HttpTransfer> transfer,
                                                                           unsigned hop, HttpConnection& connection) {
    HttpTransfer& t = *transfer;
    const std::string request = composeTunnelRequest(*t.url, *t.proxy, settings_.userAgent);
    auto [writeError, written] = co_await asio::async_write(connection.plain, asio::buffer(request), kOpenerAwait);
    if (t.isStale(hop))
        co_return HttpError::cancelledError();
    if (writeError)
        co_return failure(Phase::connect, systemErrnoOf(writeError),
                          "Failed to ask the proxy " + t.proxy->address() + " for a tunnel: " + writeError.message());
    http::response_parser<http::empty_body> parser;
    parser.header_limit(kTunnelAnswerLimit);
    // A CONNECT's answer has no body when it opens the tunnel; a refusal's body is of no interest.
    parser.skip(true);
    auto [readError, read] =
        co_await http::async_read_header(connection.plain, connection.buffer, parser, kOpenerAwait);
    if (t.isStale(hop))
        co_return HttpError::cancelledError();
    if (readError)
        co_return mapTransportFailure(httpReadFailure(readError, "Failed to read the proxy's answer to CONNECT: "));
    const int status = parser.get().result_int();
    if (status < 200 || status >= 300)
        co_return failure(Phase::proxyRefusal, 0,
                          "the proxy " + t.proxy->address() + " refused the tunnel: " + std::to_string(status) + " " +
                              std::string(parser.get().reason()));
    if (connection.buffer.size() > 0)
        co_return failure(Phase::malformed, 0, "the proxy sent bytes before the tunnel was used");
    co_return std::nullopt;
}

asio::awaitable<std::optional<HttpError>> HttpConnectionOpener::handshake(std::shared_ptr<HttpTransfer> transfer,
                                                                          unsigned hop, HttpConnection& connection) {
    HttpTransfer& t = *transfer;
    asio::ssl::context* context = tlsContext();
    if (context == nullptr)
        co_return failure(Phase::tlsHandshake, 0, "cannot set up the TLS context");
    connection.secure.emplace(std::move(connection.plain), *context);
    if (!prepareTls(connection.secure->native_handle(), *t.url))
        co_return failure(Phase::tlsHandshake, 0, "cannot set up the TLS session");
    t.transaction.secureConnectionStart = settings_.clocks.continuousNow();
    auto [tlsError] = co_await connection.secure->async_handshake(asio::ssl::stream_base::client, kOpenerAwait);
    if (t.isStale(hop))
        co_return HttpError::cancelledError();
    if (tlsError) {
        const long verify = SSL_get_verify_result(connection.secure->native_handle());
        std::string detail = "TLS handshake failed: " + tlsError.message();
        if (verify != X509_V_OK)
            detail += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
        co_return mapTransportFailure(HttpTransportFailure{Phase::tlsHandshake, 0, verify, std::move(detail)});
    }
    t.transaction.secureConnectionEnd = settings_.clocks.continuousNow();
    co_return std::nullopt;
}

// The TLS context of the session, taken at its first secure connection: a session speaking only plain HTTP never pays
// for OpenSSL's context and the certificate store it loads. Null when OpenSSL refuses it.
asio::ssl::context* HttpConnectionOpener::tlsContext() {
    if (!tls_)
        tls_ = sharedTlsClientContext(settings_.trustedCertificatesPem);
    return tls_.get();
}

} // namespace orvane::platform::linux_host
