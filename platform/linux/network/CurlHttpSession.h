#pragma once

#include "concurrency/Clocks.h"
#include "platform/network/HttpSession.h"

#include <atomic>
#include <memory>

namespace orvane::platform::linux_host {

class CurlNetworkThread;
class HostLookupFailures;

// HTTP sessions on libcurl's multi interface. Every session of one factory runs on the factory's single network
// thread; each session has its own multi handle, hence its own connection pool (a rebuilt session gets new
// connections) capped at `maximumConnectionsPerHost`. Responses are delivered on the caller's executor.
//
// The sessions of a factory share one memory of the host names that lately failed to resolve (HostLookupFailures), so
// that a name dead for one session is not looked up again by each of the others.
//
// Redirections are handled here rather than by libcurl, so that each hop is its own transaction with its own
// metrics and the per-request policy (follow, refuse, ask) is applied. Nothing is cached and no cookies are kept.
//
// Metrics come from libcurl's timing and connection info. What libcurl cannot give, and what is reported instead:
// - `requestEnd`: libcurl has no "request sent" instant. It is the moment the upload counter reached the body's
//   length (the bytes were handed to the socket), or `requestStart` for a request without a body; absent when the
//   body was never fully sent.
// - `responseStart`: the arrival of the hop's status line (libcurl's start-transfer time when we saw none).
// - `domainLookupStart`/`End`: absent for IP-literal hosts and reused connections; `connectStart`/`End` and the
//   secure-connection pair are absent on reused connections. `connectEnd` includes the TLS handshake.
// - `proxyConnection`: always false (libcurl 7.88 does not report whether a proxy carried the transfer).
// - `cellular`, `expensive`, `constrained`: always false (Linux has no such interface attributes).
// - Byte counts: libcurl's upload and download sizes (the body after content decoding) and header sizes.
class CurlHttpSessionFactory final : public HttpSessionFactory {
public:
    explicit CurlHttpSessionFactory(concurrency::Clocks& clocks);
    // With a memory of failed lookups shared beyond this factory's sessions.
    CurlHttpSessionFactory(concurrency::Clocks& clocks, std::shared_ptr<HostLookupFailures> lookupFailures);
    ~CurlHttpSessionFactory() override;

    std::shared_ptr<HttpSession> makeSession(HttpSessionConfiguration configuration) override;

private:
    std::shared_ptr<CurlNetworkThread> thread_;
    std::shared_ptr<std::atomic<std::uint64_t>> nextTaskIdentifier_;
    std::shared_ptr<HostLookupFailures> lookupFailures_;
};

} // namespace orvane::platform::linux_host
