#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// An absolute hierarchical URL (scheme://[userinfo@]host[:port]/path?query#fragment), checked strictly enough that
// what we hand to a transport is exactly what we validated: no spaces, control characters or raw non-ASCII bytes
// anywhere, a non-empty host, a numeric port. Callers percent-encode before building one.
struct HttpUrl {
    std::string scheme; // lower-case
    std::optional<std::string> userInfo;
    std::string host; // lower-case for names; an IPv6 literal without its brackets
    std::optional<std::uint16_t> port;
    std::string path; // as written, percent-encoding kept; "" or beginning with "/"
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<HttpUrl> parse(std::string_view text);

    // Resolves a reference (absolute, network-path, absolute-path or relative, as in a Location header) against
    // this URL with RFC 3986 rules; none when the result is not a valid URL.
    std::optional<HttpUrl> resolve(std::string_view reference) const;

    std::string toString() const;
    bool isIpv6Literal() const { return host.find(':') != std::string::npos; }
    bool isIpLiteral() const;
    // The port in use: the explicit one, else the scheme's default (80/443 for http/ws and https/wss, 0 otherwise).
    std::uint16_t effectivePort() const;
    // scheme, host and effective port: two URLs of one origin share credentials and connections.
    bool sameOrigin(const HttpUrl& other) const;
    // "host" or "host:port" as the Host header carries it (brackets around IPv6).
    std::string authorityForHostHeader() const;

    friend bool operator==(const HttpUrl&, const HttpUrl&) = default;
};

} // namespace orvane::platform
