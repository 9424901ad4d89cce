#pragma once

#include <memory>
#include <optional>
#include <string>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace orvane::platform::linux_host {

// The TLS client context for a set of trusted certificates (none: the system's store), verifying the peer, shared by
// every HTTP session and WebSocket client of the process that trusts the same: loading a certificate store costs more
// than a megabyte, and the application's connections (relay, telemetry, account, probes) all trust the system's. A
// context is thread-safe once set up; it goes with the last connection that holds it. It offers the one protocol
// spoken over it, HTTP/1.1, in ALPN. Null when OpenSSL refuses the context or its certificates.
std::shared_ptr<boost::asio::ssl::context>
sharedTlsClientContext(const std::optional<std::string>& trustedCertificatesPem);

} // namespace orvane::platform::linux_host
