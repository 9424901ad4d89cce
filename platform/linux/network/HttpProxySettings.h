#pragma once

#include "platform/network/HttpError.h"
#include "platform/network/HttpUrl.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::linux_host {

// The HTTP proxy one request goes through.
struct HttpProxy {
    std::string host; // an IPv6 literal without brackets
    std::uint16_t port = 0;
    // "Basic …" from the proxy URL's user info; never logged.
    std::optional<std::string> authorization;

    // Connections through a proxy are pooled apart from direct ones, and apart from another proxy's.
    std::string poolKey() const;
    // "host:port" for messages.
    std::string address() const;
};

// The proxies of the environment, as curl honoured them: `https_proxy`/`HTTPS_PROXY` for https URLs, `http_proxy`
// for http URLs (lower case only: a CGI program gets the request's "Proxy:" header as HTTP_PROXY), `all_proxy`/
// `ALL_PROXY` for either when the scheme's own is unset; `no_proxy`/`NO_PROXY` names the hosts that go direct (host
// names, domain suffixes with or without a leading dot, IP literals, `*` for all). Loopback never goes through a
// proxy. A proxy URL is `http://[user:password@]host[:port]`, port 1080 when absent, as curl.
class HttpProxySettings {
public:
    using Variable = std::function<std::optional<std::string>(const char* name)>;

    // Read once when a session is made: a later change of the environment reaches the next session.
    static HttpProxySettings fromEnvironment();
    static HttpProxySettings fromVariables(const Variable& variable);

    // None: straight to the origin. An error when the environment names a proxy this transport cannot speak to
    // (https:// or socks proxies, an unreadable URL): such a request fails rather than going around the proxy.
    [[nodiscard]] std::expected<std::optional<HttpProxy>, HttpError> proxyFor(const HttpUrl& url) const;

private:
    bool bypasses(const HttpUrl& url) const;

    std::optional<std::string> httpsProxy_;
    std::optional<std::string> httpProxy_;
    std::optional<std::string> allProxy_;
    std::vector<std::string> exclusions_;
};

} // namespace orvane::platform::linux_host
