#pragma once

#include "concurrency/Clocks.h"
#include "platform/Log.h"
#include "platform/linux/network/HttpProxySettings.h"
#include "platform/network/HttpSession.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane::platform::linux_host {

class HttpNetworkThread;
class HostLookupFailures;

// HTTP/1.1 sessions on Boost.Beast, Asio and OpenSSL. Every session of one factory runs on the factory's single
// network thread; each session has its own pool of kept-alive connections (a rebuilt session gets new ones), at most
// `maximumConnectionsPerHost` to one origin; a request that finds them all busy waits for one. Responses are
// delivered on the caller's executor.
//
// The sessions of a factory share one memory of the host names that lately failed to resolve (HostLookupFailures), so
// that a name dead for one session is not looked up again by each of the others; each session keeps the addresses it
// resolved for a minute.
//
// Each redirect hop is its own transaction with its own metrics, and the per-request policy (follow, refuse, ask) is
// applied. Nothing is cached and no cookies are kept. Bodies in gzip or deflate are decoded (the only codings
// advertised). The server's certificate and name are always verified (the system's trust store, or the configured
// certificates instead); sessions that trust the same certificates share one TLS context. A request that finds its
// kept-alive connection closed by the server before any byte of the answer came is sent once more on a new connection,
// if the server cannot have acted on it: it is idempotent (GET, HEAD, OPTIONS, TRACE, PUT, DELETE) or not a byte of it
// was written (RFC 9110, 9.2.2). A kept-alive connection the server has closed meanwhile, or one idle for more than two
// minutes, is not used at all.
//
// A body in gzip or deflate is inflated piece by piece as the consumer takes it, so a small body that inflates to
// gigabytes never sits in memory.
//
// The answer is read while the body goes out: a final answer that comes before the whole body was sent (a server
// refusing an upload with 413 or 401, then no longer reading or closing) stops the upload and is delivered as the
// response, and that connection is not used again. Interim 1xx answers (100, 102, 103) are read and dropped; the wait
// for the final answer after them is the server's time to answer, as before any byte (see `stallTimeout`). A 101 is
// delivered as the answer: nothing here switches protocols.
//
// Proxies come from the environment as each session is made (HttpProxySettings: https_proxy, http_proxy, all_proxy,
// no_proxy with names, addresses and CIDR blocks; loopback always direct). Through an http:// proxy, https goes
// through an HTTP CONNECT tunnel with TLS to the origin, whose name is verified, and http goes to the proxy in
// absolute form, credentials of the proxy URL as Proxy-Authorization. Through a socks5:// or socks5h:// proxy both go
// through a SOCKS5 tunnel (the origin's name looked up here, or by the proxy for socks5h). A proxy of another kind is
// skipped as if unset, logged once ("http_proxy_skipped"); a tunnel the proxy refuses fails with cannotConnectToHost
// naming its answer. Connections through a proxy are pooled per proxy and origin. The WebSocket client takes the same
// proxies.
//
// TLS offers HTTP/1.1 in ALPN. A server that takes no protocol we speak fails with badServerResponse saying so: one
// that refuses the offer in the handshake, one that picks another protocol, and an HTTP/2-only server that agreed on
// nothing and closed a fresh connection on our request (told by one more handshake offering HTTP/2 alone; directly
// only: through a proxy that case reads as a lost connection).
//
// Not supported: HTTP/2 and HTTP/3 (every exchange is HTTP/1.1 or 1.0), credentials in the URL's user info.
//
// Metrics, all measured by the transport itself on the session's clock:
// - `fetchStart`: the hop began (before waiting for a free connection).
// - `domainLookupStart`/`End`: around the name lookup of a new connection (end = start when the session still had
//   the addresses); absent for IP-literal hosts and reused connections. `connectStart`/`End` and the
//   secure-connection pair are absent on reused connections. `connectEnd` includes the TLS handshake.
// - `requestStart`/`End`: the first and last byte of the request handed to the socket.
// - `responseStart`: the first byte of the answer became readable; `responseEnd`: its last byte was read.
// - Byte counts: the request head and body as written; the response head as read (interim 1xx heads included) and
//   the body as it came over the wire, before content decoding and without chunk framing.
// - A request sent again on a new connection (see above) is one transaction, measured on the new connection.
// - `proxyConnection`: the hop's connection goes through a proxy. `cellular`, `expensive`, `constrained`: always false.
// - Through a proxy, the lookup, connect and addresses are those of the proxy.
class BeastHttpSessionFactory final : public HttpSessionFactory {
public:
    explicit BeastHttpSessionFactory(concurrency::Clocks& clocks);
    // With a memory of failed lookups shared beyond this factory's sessions.
    BeastHttpSessionFactory(concurrency::Clocks& clocks, std::shared_ptr<HostLookupFailures> lookupFailures);
    // Logging the proxy settings it skips, once for each change of them.
    BeastHttpSessionFactory(concurrency::Clocks& clocks, Logger logger);
    ~BeastHttpSessionFactory() override;

    std::shared_ptr<HttpSession> makeSession(HttpSessionConfiguration configuration) override;

private:
    void logSkippedProxies(const std::vector<HttpProxySettings::Skipped>& skipped);

    std::shared_ptr<HttpNetworkThread> thread_;
    std::shared_ptr<std::atomic<std::uint64_t>> nextTaskIdentifier_;
    std::shared_ptr<HostLookupFailures> lookupFailures_;
    std::optional<Logger> logger_;
    std::mutex skippedMutex_;
    std::vector<HttpProxySettings::Skipped> skippedLogged_;
};

} // namespace orvane::platform::linux_host
