/*
 * Opens a connection for one hop of a transfer. It finds the addresses (directly for IP literals,
 * from a 60-second per-session cache, or by an asynchronous lookup) and races connections across
 * them. It then sets socket options and, through a proxy, asks for a tunnel unless plain HTTP is
 * forwarded to the proxy itself. For https it finally runs a TLS handshake offering HTTP/1.1
 * through ALPN. Each await is followed by isStale(hop), so a hop cancelled meanwhile ends with a
 * cancellation error. Lookup failures are shared through HostLookupFailures and cleared when a
 * connect succeeds. The session's TLS context is made once, lazily.
 */
#include "platform/linux/network/HttpConnectionOpener.h"

#include "platform/linux/network/AddressRace.h"
#include "platform/linux/network/Http2OnlyProbe.h"
#include "platform/linux/network/HttpConnection.h"
#include "platform/linux/network/HttpRequestHead.h"
#include "platform/linux/network/HttpTransfer.h"
#include "platform/linux/network/HttpTransportFailure.h"
#include "platform/linux/network/ProxyTunnel.h"
#include "platform/linux/network/TlsClientContexts.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/http.hpp>

#include <openssl/err.h>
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

// Server name for SNI, and the name or address the certificate must carry.
bool prepareTls(SSL* session, const HttpUrl& url) {
    // For an IP literal no SNI is sent; the certificate must carry that address. For a name, the
    // name goes in SNI and must match the certificate.
    if (url.isIpLiteral())
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), url.host.c_str()) == 1;
    return SSL_set_tlsext_host_name(session, url.host.c_str()) == 1 && SSL_set1_host(session, url.host.c_str()) == 1;
}

// The server refused every protocol of our ALPN offer with the TLS alert made for that.
bool isNoApplicationProtocolAlert(const error_code& error) {
    // For the SSL category the error value is an OpenSSL error code, so its reason part identifies
    // the alert.
    return error.category() == asio::error::get_ssl_category() &&
           ERR_GET_REASON(static_cast<unsigned long>(error.value())) == SSL_R_TLSV1_ALERT_NO_APPLICATION_PROTOCOL;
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
    // Through a proxy, the lookup and connect go to the proxy's host and port, not the origin's.
    const std::string& host = t.proxy ? t.proxy->host : t.url->host;
    const std::uint16_t portNumber = t.proxy ? t.proxy->port : t.url->effectivePort();
    const std::string port = std::to_string(portNumber);
    const std::string what = t.proxy ? "proxy" : "host";
    const bool literal = isAddressLiteral(host);
    std::vector<asio::ip::tcp::endpoint> endpoints;
    if (literal) {
        endpoints.emplace_back(asio::ip::make_address(host), portNumber);
    } else {
        // The lookup start is stamped even when the addresses come from the cache, so both lookup
        // marks are present for any named host.
        t.transaction.domainLookupStart = clocks.continuousNow();
        // The cache key includes the port, so the same host on two ports is looked up separately.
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
                // Storing the failure in the shared memory lets other sessions fail at once for
                // this host instead of each looking it up again.
                settings_.lookupFailures->remember(host, failed, clocks.continuousNow());
                co_return failed;
            }
            for (const auto& entry : results)
                endpoints.push_back(entry.endpoint());
            lookups_[name] = {endpoints, clocks.continuousNow() + kKeptLookup};
        }
        t.transaction.domainLookupEnd = clocks.continuousNow();
    }
    t.noteProgress();
    t.transaction.connectStart = clocks.continuousNow();
    auto [connectError, endpoint] = co_await raceToConnect(
        connection.plain, interleaveAddressFamilies(std::move(endpoints)), connection.stopOpening);
    if (t.isStale(hop))
        co_return HttpError::cancelledError();
    t.noteProgress();
    if (connectError)
        co_return failure(Phase::connect, systemErrnoOf(connectError),
                          std::string(t.proxy ? "Failed to connect to the proxy " : "Failed to connect to ") + host +
                              " port " + port + ": " + connectError.message());
    connection.remote = endpoint;
    // Reaching an address shows the name resolves, so failures other sessions remembered for it
    // are dropped.
    if (!literal)
        settings_.lookupFailures->forget(host);
    error_code ignored;
    // Option errors are ignored; a connection without them still works.
    connection.plain.set_option(asio::ip::tcp::no_delay(true), ignored);
    connection.plain.set_option(asio::socket_base::keep_alive(true), ignored);
    connection.viaProxy = t.proxy.has_value();
    const bool secure = t.url->scheme == "https";
    // Only plain http through a proxy that forwards it skips the tunnel; https always tunnels, so
    // TLS runs end to end with the origin.
    connection.forwardsToProxy = t.proxy && t.proxy->forwardsPlainHttp() && !secure;
    t.transaction.proxyConnection = connection.viaProxy;
    connection.describe(t.transaction);
    if (t.proxy && !connection.forwardsToProxy) {
        if (auto refused = co_await openTunnel(transfer, hop, connection))
            co_return refused;
    }
    if (secure) {
        if (auto failed = co_await handshake(transfer, hop, connection))
            co_return failed;
    }
    // connectEnd is stamped after any tunnel and TLS handshake, so it includes both.
    t.transaction.connectEnd = clocks.continuousNow();
    co_return std::nullopt;
}

// Asks the proxy for a tunnel to the origin; the exchange, and TLS with the origin for https, then run through it.
asio::awaitable<std::optional<HttpError>> HttpConnectionOpener::openTunnel(std::shared_ptr<HttpTransfer> transfer,
                                                                           unsigned hop, HttpConnection& connection) {
    HttpTransfer& t = *transfer;
    auto refused = co_await openProxyTunnel(connection.plain, t.resolver, *t.proxy, t.url->host, t.url->effectivePort(),
                                            settings_.userAgent);
    if (t.isStale(hop))
        co_return HttpError::cancelledError();
    if (refused)
        co_return mapTransportFailure(*refused);
    t.noteProgress();
    co_return std::nullopt;
}

asio::awaitable<std::optional<HttpError>> HttpConnectionOpener::handshake(std::shared_ptr<HttpTransfer> transfer,
                                                                          unsigned hop, HttpConnection& connection) {
    HttpTransfer& t = *transfer;
    asio::ssl::context* context = tlsContext();
    if (context == nullptr)
        co_return failure(Phase::tlsHandshake, 0, "cannot set up the TLS context");
    // The plain socket moves into the TLS stream; from here on, socket() reaches it through
    // secure.
    connection.secure.emplace(std::move(connection.plain), *context);
    if (!prepareTls(connection.secure->native_handle(), *t.url))
        co_return failure(Phase::tlsHandshake, 0, "cannot set up the TLS session");
    t.transaction.secureConnectionStart = settings_.clocks.continuousNow();
    auto [tlsError] = co_await connection.secure->async_handshake(asio::ssl::stream_base::client, kOpenerAwait);
    if (t.isStale(hop))
        co_return HttpError::cancelledError();
    // That alert means the server refused the only protocol offered, which is reported as a
    // protocol failure instead of a TLS failure.
    if (tlsError && isNoApplicationProtocolAlert(tlsError))
        co_return failure(Phase::protocol, 0,
                          "the server speaks no HTTP/1.1, the only protocol offered (it refused it in the TLS "
                          "handshake; it most likely speaks only HTTP/2)");
    if (tlsError) {
        // The verify result travels in the failure and, when it is not X509_V_OK, names the
        // certificate problem in the detail.
        const long verify = SSL_get_verify_result(connection.secure->native_handle());
        std::string detail = "TLS handshake failed: " + tlsError.message();
        if (verify != X509_V_OK)
            detail += " (" + std::string(X509_verify_cert_error_string(verify)) + ")";
        co_return mapTransportFailure(HttpTransportFailure{Phase::tlsHandshake, 0, verify, std::move(detail)});
    }
    t.noteProgress();
    t.transaction.secureConnectionEnd = settings_.clocks.continuousNow();
    const std::string agreed = agreedProtocol(connection.secure->native_handle());
    // An empty answer means the server ignored ALPN, which is accepted; any protocol other than
    // http/1.1 is refused.
    if (!agreed.empty() && agreed != "http/1.1")
        co_return failure(Phase::protocol, 0,
                          "the server chose " + agreed + ", which this client does not speak (it offered HTTP/1.1)");
    connection.agreedOnProtocol = !agreed.empty();
    // The connection keeps a reference to the session's context, so the context outlives the
    // opener for as long as the connection uses it.
    connection.tls = tls_;
    connection.serverName = t.url->host;
    co_return std::nullopt;
}

// The TLS context of the session, taken at its first secure connection: a session speaking only plain HTTP never pays
// for OpenSSL's context and the certificate store it loads. Null when OpenSSL refuses it.
asio::ssl::context* HttpConnectionOpener::tlsContext() {
    // A null result is cached in nothing, so a later secure connection asks sharedTlsClientContext
    // again.
    if (!tls_)
        tls_ = sharedTlsClientContext(settings_.trustedCertificatesPem);
    return tls_.get();
}

} // namespace orvane::platform::linux_host
