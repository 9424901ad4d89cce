#include "platform/linux/network/HttpProxySettings.h"

#include "platform/linux/Base64.h"

#include <algorithm>
#include <cstdlib>

namespace orvane::platform::linux_host {

namespace {

// Loopback is never proxied, whatever no_proxy says: a local service answering through a proxy is a misrouting.
constexpr const char* kAlwaysDirect[] = {"127.0.0.1", "localhost", "::1"};
constexpr std::uint16_t kDefaultProxyPort = 1080;

std::string lowerCased(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::string> firstSet(const HttpProxySettings::Variable& variable,
                                    std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto value = variable(name); value && !withoutBlanks(*value).empty())
            return std::string(withoutBlanks(*value));
    return std::nullopt;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

HttpError unusableProxy(const std::string& detail) {
    return HttpError::urlLoading(HttpErrorCode::unsupportedUrl, detail);
}

std::expected<HttpProxy, HttpError> parseProxy(const std::string& text) {
    // A bare "host:port" is an http proxy, as curl reads it.
    std::string written = text.find("://") == std::string::npos ? "http://" + text : text;
    auto url = HttpUrl::parse(written);
    if (!url)
        return std::unexpected(unusableProxy("the proxy URL in the environment is not valid"));
    if (url->scheme != "http")
        return std::unexpected(
            unusableProxy("the environment names a " + url->scheme + " proxy; only http:// proxies are supported"));
    HttpProxy proxy;
    proxy.host = url->host;
    proxy.port = url->port.value_or(kDefaultProxyPort);
    if (url->userInfo) {
        const std::string credentials = percentDecoded(*url->userInfo);
        proxy.authorization =
            "Basic " +
            base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(credentials.data()), credentials.size()));
    }
    return proxy;
}

} // namespace

std::string HttpProxy::address() const {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string HttpProxy::poolKey() const {
    return "proxy " + address() + (authorization ? " " + *authorization : std::string()) + " to ";
}

HttpProxySettings HttpProxySettings::fromEnvironment() {
    return fromVariables([](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    });
}

HttpProxySettings HttpProxySettings::fromVariables(const Variable& variable) {
    HttpProxySettings settings;
    settings.httpsProxy_ = firstSet(variable, {"https_proxy", "HTTPS_PROXY"});
    settings.httpProxy_ = firstSet(variable, {"http_proxy"});
    settings.allProxy_ = firstSet(variable, {"all_proxy", "ALL_PROXY"});
    std::string exclusions = firstSet(variable, {"no_proxy", "NO_PROXY"}).value_or("");
    for (const char* host : kAlwaysDirect)
        exclusions += std::string(",") + host;
    std::string_view rest = exclusions;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        auto entry = withoutBlanks(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
            entry = entry.substr(1, entry.size() - 2);
        while (!entry.empty() && entry.front() == '.')
            entry.remove_prefix(1);
        if (!entry.empty())
            settings.exclusions_.push_back(lowerCased(entry));
    }
    return settings;
}

bool HttpProxySettings::bypasses(const HttpUrl& url) const {
    const std::string host = lowerCased(url.host);
    for (const auto& entry : exclusions_) {
        if (entry == "*" || host == entry)
            return true;
        // A name excludes its subdomains; an address literal only itself.
        if (!url.isIpLiteral() && host.size() > entry.size() && host.ends_with(entry) &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::expected<std::optional<HttpProxy>, HttpError> HttpProxySettings::proxyFor(const HttpUrl& url) const {
    const auto& own = url.scheme == "https" ? httpsProxy_ : httpProxy_;
    const auto& chosen = own ? own : allProxy_;
    if (!chosen || bypasses(url))
        return std::optional<HttpProxy>();
    auto proxy = parseProxy(*chosen);
    if (!proxy)
        return std::unexpected(std::move(proxy.error()));
    return std::optional<HttpProxy>(std::move(*proxy));
}

} // namespace orvane::platform::linux_host
