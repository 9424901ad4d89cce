#pragma once

#include "platform/network/HttpUrl.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::linux_host {

// The proxy one request or WebSocket goes through.
struct HttpProxy {
    enum class Kind {
        http,    // plain http goes to it in absolute form, everything else through a CONNECT tunnel
        socks5,  // a SOCKS5 tunnel to the origin's address, looked up here
        socks5h, // a SOCKS5 tunnel to the origin's name, looked up by the proxy
    };

    Kind kind = Kind::http;
    std::string host; // an IPv6 literal without brackets
    std::uint16_t port = 0;
    // http: "Basic …" from the proxy URL's user info. Never logged.
    std::optional<std::string> authorization;
    // socks: the user name and password of the proxy URL's user info. Never logged.
    std::optional<std::string> socksUser;
    std::optional<std::string> socksPassword;

    // Plain http requests go to the proxy itself, in absolute form; any other exchange runs in a tunnel.
    bool forwardsPlainHttp() const { return kind == Kind::http; }
    // Connections through a proxy are pooled apart from direct ones, and apart from another proxy's.
    std::string poolKey() const;
    // "host:port" for messages.
    std::string address() const;
};

// The proxies of the environment, as curl honours them: `https_proxy`/`HTTPS_PROXY` for https and wss URLs,
// `http_proxy` for http and ws URLs (lower case only: a CGI program gets the request's "Proxy:" header as
// HTTP_PROXY), `all_proxy`/`ALL_PROXY` for any of them when the scheme's own is unset; `no_proxy`/`NO_PROXY` names
// the hosts that go direct (host names, domain suffixes with or without a leading dot, IP literals, CIDR blocks of
// addresses such as 10.0.0.0/8 or fd00::/8, `*` for all). Loopback never goes through a proxy. A proxy URL is
// `http://`, `socks5://` or `socks5h://`, then `[user:password@]host[:port]`, port 1080 when absent; a bare
// `host:port` is an http proxy. A proxy of any other kind (https://, socks4://) or an unreadable one is skipped as if
// unset, and named in `skipped()` for the one log line that says so: a desktop setting we cannot speak must not fail
// every request.
class HttpProxySettings {
public:
    using Variable = std::function<std::optional<std::string>(const char* name)>;

    static HttpProxySettings fromEnvironment();
    static HttpProxySettings fromVariables(const Variable& variable);

    // None: straight to the origin.
    [[nodiscard]] std::optional<HttpProxy> proxyFor(const HttpUrl& url) const;
    struct Skipped {
        std::string variable;
        std::string value; // without the user info
        std::string reason;
        friend bool operator==(const Skipped&, const Skipped&) = default;
    };
    // The proxy settings that were skipped, and why.
    const std::vector<Skipped>& skipped() const { return skipped_; }

private:
    struct AddressBlock {
        int family = 0;
        unsigned char bytes[16] = {};
        int prefixBits = 0;
    };

    bool bypasses(const HttpUrl& url) const;

    std::optional<HttpProxy> httpsProxy_;
    std::optional<HttpProxy> httpProxy_;
    std::optional<HttpProxy> allProxy_;
    std::vector<std::string> exclusions_;
    std::vector<AddressBlock> excludedBlocks_;
    std::vector<Skipped> skipped_;
};

} // namespace orvane::platform::linux_host
