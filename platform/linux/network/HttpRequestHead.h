#pragma once

#include "platform/linux/network/HttpProxySettings.h"
#include "platform/network/HttpRequest.h"
#include "platform/network/HttpUrl.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::platform::linux_host {

// The HTTP/1.1 request line and header block of one hop, as it goes on the wire. The caller's fields go out in their
// order, exactly as given; the transport adds Host, Accept, Accept-Encoding (the codings it decodes) and the
// configured User-Agent where the caller set none of its own, and frames the body itself with the one Content-Length
// (a caller's matching Content-Length was checked beforehand and is not repeated). `bodyLength` is absent for a
// request without a body. Sent to a proxy (`forwardProxy`, plain http only) the target is in absolute form and the
// proxy's credentials go along.
std::string composeHttpRequestHead(const HttpRequest& request, const HttpUrl& url,
                                   std::optional<std::int64_t> bodyLength, const std::optional<std::string>& userAgent,
                                   const HttpProxy* forwardProxy = nullptr);

// The CONNECT that asks `proxy` for a tunnel to `host` (an IPv6 literal without brackets) at `port`.
std::string composeTunnelRequest(const std::string& host, std::uint16_t port, const HttpProxy& proxy,
                                 const std::optional<std::string>& userAgent);

// The caller asked for the connection to end after this exchange.
bool requestClosesConnection(const HttpRequest& request);

} // namespace orvane::platform::linux_host
