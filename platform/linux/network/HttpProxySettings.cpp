/*
 * Turns the proxy environment variables, read through a lookup function, into up to three proxies
 * (https, http, any scheme) and a no_proxy list of lowercased host names plus CIDR address blocks,
 * then picks a proxy for each URL. parseProxy turns one setting into an HttpProxy or a reason.
 * readProxy records each reason in skipped_ with the user info cut out, so an unusable setting
 * behaves as if unset. proxyFor prefers the scheme's own proxy and falls back to the all-scheme
 * one. It goes direct whenever bypasses matches the URL's host by name, domain suffix or address
 * block.
 */
#include "platform/linux/network/HttpProxySettings.h"

#include "platform/linux/Base64.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <variant>

namespace orvane::platform::linux_host {

namespace {

// Loopback is never proxied, whatever no_proxy says: a local service answering through a proxy is a misrouting.
constexpr const char* kAlwaysDirect[] = {"127.0.0.1", "localhost", "::1"};
// Applies to every kind, http included, whenever the proxy URL names no port.
constexpr std::uint16_t kDefaultProxyPort = 1080;

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lowerCased(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Only spaces and tabs are trimmed; any other whitespace stays part of the value.
std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The variable's name travels with its value so that a skipped setting can be reported under the
// name that held it.
struct SetVariable {
    std::string name;
    std::string value;
};

// Names are tried in order and the first non-blank value wins, trimmed: with https_proxy set to
// spaces and HTTPS_PROXY set, the upper-case one is used.
std::optional<SetVariable> firstSet(const HttpProxySettings::Variable& variable,
                                    std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto value = variable(name); value && !withoutBlanks(*value).empty())
            return SetVariable{name, std::string(withoutBlanks(*value))};
    return std::nullopt;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A percent sign followed by two hex digits becomes that byte; anything else is copied as is, so
// "a%zz" and a trailing "%4" stay unchanged.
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

// The reason a proxy setting cannot be used, or the proxy.
std::variant<HttpProxy, std::string> parseProxy(const std::string& text) {
    // A bare "host:port" is an http proxy, as curl reads it.
    std::string written = text.find("://") == std::string::npos ? "http://" + text : text;
    // After the prefixing above this is never npos.
    const auto schemeEnd = written.find("://");
    const std::string scheme = lowerCased(std::string_view(written).substr(0, schemeEnd));
    HttpProxy proxy;
    if (scheme == "http")
        proxy.kind = HttpProxy::Kind::http;
    else if (scheme == "socks5")
        proxy.kind = HttpProxy::Kind::socks5;
    else if (scheme == "socks5h")
        proxy.kind = HttpProxy::Kind::socks5h;
    else
        return "a " + scheme + " proxy is not supported (only http, socks5 and socks5h)";
    // The URL parser knows http's syntax; a socks URL has the same authority.
    auto url = HttpUrl::parse("http" + written.substr(schemeEnd));
    if (!url)
        return std::string("the proxy URL is not valid");
    proxy.host = url->host;
    // Port 1080 is the default for every kind, so an http proxy written without a port is also
    // tried on 1080.
    proxy.port = url->port.value_or(kDefaultProxyPort);
    if (url->userInfo) {
        // Splits at the first colon only: the password may itself hold colons, and without any
        // colon the password is empty.
        const auto colon = url->userInfo->find(':');
        const std::string user = percentDecoded(url->userInfo->substr(0, colon));
        const std::string password =
            colon == std::string::npos ? std::string() : percentDecoded(url->userInfo->substr(colon + 1));
        if (proxy.kind == HttpProxy::Kind::http) {
            // An http proxy gets its credentials once, as a ready Basic header value that is sent
            // later as Proxy-Authorization; the socks kinds keep the decoded pair for their own
            // handshake.
            const std::string credentials = user + ":" + password;
            proxy.authorization =
                "Basic " +
                base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(credentials.data()), credentials.size()));
        } else {
            proxy.socksUser = user;
            proxy.socksPassword = password;
        }
    }
    return proxy;
}

// The setting as it may appear in a log line: the URL without its user info.
std::string withoutCredentials(const std::string& text) {
    const auto schemeEnd = text.find("://");
    const auto authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const auto at = text.find('@', authorityStart);
    return at == std::string::npos ? text : text.substr(0, authorityStart) + text.substr(at + 1);
}

// An unset variable yields nothing and records nothing; only a set but unusable one is added to
// skipped.
std::optional<HttpProxy> readProxy(const std::optional<SetVariable>& set,
                                   std::vector<HttpProxySettings::Skipped>& skipped) {
    if (!set)
        return std::nullopt;
    auto parsed = parseProxy(set->value);
    if (auto* proxy = std::get_if<HttpProxy>(&parsed))
        return std::move(*proxy);
    skipped.push_back({set->name, withoutCredentials(set->value), std::get<std::string>(parsed)});
    return std::nullopt;
}

} // namespace

// A colon in the host marks an IPv6 literal, which gets brackets so the port stays apart: "::1"
// with 8080 gives "[::1]:8080".
std::string HttpProxy::address() const {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string HttpProxy::poolKey() const {
    // Indexed by the enum's value, so it follows the order of Kind.
    static constexpr const char* kKindNames[] = {"http", "socks5", "socks5h"};
    std::string key = std::string("proxy ") + kKindNames[static_cast<int>(kind)] + "://" + address();
    if (authorization)
        key += " " + *authorization;
    if (socksUser)
        key += " " + *socksUser + ":" + socksPassword.value_or("");
    // The trailing " to " lets the origin's key follow. The credentials are part of the key, so
    // connections opened under one user are kept apart from another's.
    return key + " to ";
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
    // The three reads run in this order, which is also the order of the skipped entries.
    settings.httpsProxy_ = readProxy(firstSet(variable, {"https_proxy", "HTTPS_PROXY"}), settings.skipped_);
    settings.httpProxy_ = readProxy(firstSet(variable, {"http_proxy"}), settings.skipped_);
    settings.allProxy_ = readProxy(firstSet(variable, {"all_proxy", "ALL_PROXY"}), settings.skipped_);
    std::string exclusions;
    if (auto set = firstSet(variable, {"no_proxy", "NO_PROXY"}))
        exclusions = set->value;
    // Loopback is appended after the user's list, so it holds even when no_proxy is unset or
    // empty.
    for (const char* host : kAlwaysDirect)
        exclusions += std::string(",") + host;
    std::string_view rest = exclusions;
    // Splits on commas; blank entries trim to nothing and are dropped further down.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        auto entry = withoutBlanks(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // An entry with a slash is only ever taken as a CIDR block: if it does not parse it is
        // dropped, not kept as a name.
        if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
            AddressBlock block;
            std::string address(entry.substr(0, slash));
            if (address.size() > 2 && address.front() == '[' && address.back() == ']')
                address = address.substr(1, address.size() - 2);
            // A colon in the address picks IPv6.
            block.family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
            const int width = block.family == AF_INET6 ? 128 : 32;
            const auto bits = entry.substr(slash + 1);
            const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), block.prefixBits);
            if (::inet_pton(block.family, address.c_str(), block.bytes) == 1 && error == std::errc() &&
                end == bits.data() + bits.size() && block.prefixBits >= 0 && block.prefixBits <= width)
                settings.excludedBlocks_.push_back(block);
            continue;
        }
        if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
            entry = entry.substr(1, entry.size() - 2);
        // Leading dots are removed, so ".example.com" and "example.com" are the same entry, and
        // both also cover subdomains.
        while (!entry.empty() && entry.front() == '.')
            entry.remove_prefix(1);
        if (!entry.empty())
            settings.exclusions_.push_back(lowerCased(entry));
    }
    return settings;
}

bool HttpProxySettings::bypasses(const HttpUrl& url) const {
    // Entries were lowercased when read, so the host is lowercased to match.
    const std::string host = lowerCased(url.host);
    for (const auto& entry : exclusions_) {
        // "*" matches every host. The suffix test below needs a dot right before the match: entry
        // example.com covers api.example.com but not badexample.com.
        if (entry == "*" || host == entry)
            return true;
        // A name excludes its subdomains; an address literal only itself.
        if (!url.isIpLiteral() && host.size() > entry.size() && host.ends_with(entry) &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    // Names never reach the block test; only literal addresses do.
    if (!url.isIpLiteral())
        return false;
    // A block of addresses holds the address literals within it; names are not looked up for it.
    const int family = url.isIpv6Literal() ? AF_INET6 : AF_INET;
    unsigned char address[16] = {};
    // For IPv4, inet_pton fills the first 4 of the 16 bytes, the same way the blocks were stored.
    if (::inet_pton(family, url.host.c_str(), address) != 1)
        return false;
    return std::ranges::any_of(excludedBlocks_, [&](const AddressBlock& block) {
        if (block.family != family)
            return false;
        // A prefix splits into whole bytes compared by memcmp and leftover bits compared under a
        // mask. For /20, two bytes must match, plus the top four bits of the third under mask
        // 0xf0. With no leftover bits, as for /32 or /128, the rest == 0 test returns before
        // address[whole] would be read past the end.
        const int whole = block.prefixBits / 8;
        const int rest = block.prefixBits % 8;
        if (std::memcmp(address, block.bytes, static_cast<std::size_t>(whole)) != 0)
            return false;
        const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
        return rest == 0 || (address[whole] & mask) == (block.bytes[whole] & mask);
    });
}

std::optional<HttpProxy> HttpProxySettings::proxyFor(const HttpUrl& url) const {
    // wss counts as secure like https, and ws as plain like http.
    const bool secure = url.scheme == "https" || url.scheme == "wss";
    const auto& own = secure ? httpsProxy_ : httpProxy_;
    // The all-scheme proxy is used only when the scheme's own is unset.
    const auto& chosen = own ? own : allProxy_;
    // The bypass check runs only once a proxy has been chosen.
    if (!chosen || bypasses(url))
        return std::nullopt;
    return chosen;
}

} // namespace orvane::platform::linux_host
