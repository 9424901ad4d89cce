#include "platform/network/HttpUrl.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace orvane::platform {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Lower-cases ASCII only and ignores the locale; any byte outside A–Z passes through unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Printable ASCII without space and without the characters that RFC 3986 never allows unencoded.
bool isUrlChar(char c) {
    // The cast makes non-ASCII bytes compare as 0x80–0xff whether or not char is signed.
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f)
        return false;
    constexpr std::string_view kNever = "\"<>\\^`{|}";
    return kNever.find(c) == std::string_view::npos;
}

bool hasValidPercentEncoding(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // A '%' needs two more characters: in "a%2" the '%' at index 1 has i + 2 = 3, which is not
        // below the size 3, so the text fails.
        if (i + 2 >= text.size())
            return false;
        if (!isHex(text[i + 1]) || !isHex(text[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

// A component passes only when every byte is a URL character outside `alsoForbidden` and every '%'
// starts a valid escape.
bool isValidComponent(std::string_view text, std::string_view alsoForbidden) {
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return isUrlChar(c) && alsoForbidden.find(c) == std::string_view::npos; }) &&
           hasValidPercentEncoding(text);
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front()))
        return false;
    return std::all_of(scheme.begin(), scheme.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// ':' is not allowed here, so a colon can appear in a host only inside brackets.
bool isValidRegName(std::string_view host) {
    constexpr std::string_view kAllowed = "-._~!$&'()*+,;=%";
    return !host.empty() && std::all_of(host.begin(), host.end(), [&](char c) {
        return isAlpha(c) || isDigit(c) || kAllowed.find(c) != std::string_view::npos;
    }) && hasValidPercentEncoding(host);
}

// Checks only the characters (hex digits, ':' and '.') and that at least one ':' is present; the
// grouping of the address is not examined.
bool isValidIpv6(std::string_view text) {
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return isHex(c) || c == ':' || c == '.'; }) &&
           text.find(':') != std::string_view::npos;
}

struct Authority {
    std::optional<std::string> userInfo;
    std::string host;
    std::optional<std::uint16_t> port;
};

std::optional<Authority> parseAuthority(std::string_view text) {
    Authority authority;
    // Splits at the last '@'; user info may not contain '@', so a second '@' makes the whole
    // authority fail.
    if (auto at = text.rfind('@'); at != std::string_view::npos) {
        auto info = text.substr(0, at);
        if (!isValidComponent(info, "@/?#[]"))
            return std::nullopt;
        authority.userInfo = std::string(info);
        text = text.substr(at + 1);
    }
    std::string_view hostPart = text;
    std::string_view portPart;
    bool hasPort = false;
    // For a bracketed literal, anything after ']' must be ':' followed by the port.
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        auto literal = text.substr(1, close - 1);
        if (!isValidIpv6(literal))
            return std::nullopt;
        authority.host = lower(literal);
        auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            hasPort = true;
            portPart = rest.substr(1);
        }
    } else {
        if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
            hostPart = text.substr(0, colon);
            portPart = text.substr(colon + 1);
            hasPort = true;
        }
        if (!isValidRegName(hostPart))
            return std::nullopt;
        authority.host = lower(hostPart);
    }
    // An empty port after ':' is accepted and leaves `port` unset, so "host:" parses like "host".
    if (hasPort && !portPart.empty()) {
        // A port has at most five digits, so from_chars cannot overflow `unsigned`; values from
        // 65536 to 99999 then fail the range check.
        if (portPart.size() > 5 || !std::all_of(portPart.begin(), portPart.end(), isDigit))
            return std::nullopt;
        unsigned value = 0;
        std::from_chars(portPart.data(), portPart.data() + portPart.size(), value);
        if (value > 65535)
            return std::nullopt;
        authority.port = static_cast<std::uint16_t>(value);
    }
    return authority;
}

// RFC 3986, 5.2.4.
std::string removeDotSegments(std::string_view input) {
    std::vector<std::string_view> segments;
    bool absolute = !input.empty() && input.front() == '/';
    std::string_view rest = absolute ? input.substr(1) : input;
    bool trailingSlash = false;
    // Walks the segments between slashes: ".." drops the last kept segment (nothing above the
    // root), "." is skipped, and any other segment, an empty one too, is kept. For "/a/b/../c", a
    // and b are kept, b is dropped and c is kept, giving "/a/c".
    while (true) {
        auto slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        bool last = slash == std::string_view::npos;
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            // A final "." or ".." still names a directory, so "/a/b/.." becomes "/a/".
            trailingSlash = last;
        } else if (segment == ".") {
            trailingSlash = last;
        } else {
            segments.push_back(segment);
            trailingSlash = false;
        }
        if (last)
            break;
        rest = rest.substr(slash + 1);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += '/';
        out += segments[i];
    }
    // The back() check keeps "/.." from turning into "//".
    if (trailingSlash && !out.empty() && out.back() != '/')
        out += '/';
    return out;
}

// Keeps the base path up to and including its last '/' and appends the reference: base "/a/b" with
// "c" gives "/a/c", and an empty base path gives "/c".
std::string mergePaths(const HttpUrl& base, std::string_view reference) {
    if (base.path.empty())
        return "/" + std::string(reference);
    auto slash = base.path.rfind('/');
    return base.path.substr(0, slash + 1) + std::string(reference);
}

struct Parts {
    std::string_view beforeQuery;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// The fragment is cut off at the first '#' before any '?' is looked for, so a '?' in a fragment
// stays there; a query may itself hold more '?'.
Parts splitQueryAndFragment(std::string_view text) {
    Parts parts;
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    if (auto question = text.find('?'); question != std::string_view::npos) {
        parts.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    parts.beforeQuery = text;
    return parts;
}

bool validTail(const Parts& parts) {
    // '#' is forbidden in both, so a second '#' lands in the fragment and fails here.
    if (parts.query && !isValidComponent(*parts.query, "#"))
        return false;
    if (parts.fragment && !isValidComponent(*parts.fragment, "#"))
        return false;
    return true;
}

std::optional<std::string> optionalString(std::optional<std::string_view> view) {
    return view ? std::optional<std::string>(std::string(*view)) : std::nullopt;
}

} // namespace

std::optional<HttpUrl> HttpUrl::parse(std::string_view text) {
    auto colon = text.find(':');
    // The scheme ends at the first ':'; "//" must follow it, so a URL such as "mailto:x" fails.
    if (colon == std::string_view::npos || !isValidScheme(text.substr(0, colon)))
        return std::nullopt;
    HttpUrl url;
    url.scheme = lower(text.substr(0, colon));
    auto rest = text.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest = rest.substr(2);
    auto parts = splitQueryAndFragment(rest);
    if (!validTail(parts))
        return std::nullopt;
    auto authorityEnd = parts.beforeQuery.find('/');
    auto authorityText = parts.beforeQuery.substr(0, authorityEnd);
    auto authority = parseAuthority(authorityText);
    if (!authority)
        return std::nullopt;
    std::string_view path = authorityEnd == std::string_view::npos ? "" : parts.beforeQuery.substr(authorityEnd);
    if (!isValidComponent(path, "?#[]"))
        return std::nullopt;
    url.userInfo = authority->userInfo;
    url.host = authority->host;
    url.port = authority->port;
    url.path = std::string(path);
    url.query = optionalString(parts.query);
    url.fragment = optionalString(parts.fragment);
    return url;
}

std::optional<HttpUrl> HttpUrl::resolve(std::string_view reference) const {
    // A text before ':' that forms a valid scheme makes the reference absolute: "a:b" is parsed
    // with scheme "a" and fails for lacking "//", so a relative path like that must be written
    // "./a:b".
    if (auto colon = reference.find(':'); colon != std::string_view::npos) {
        auto head = reference.substr(0, colon);
        if (isValidScheme(head) && head.find('/') == std::string_view::npos)
            return parse(reference);
    }
    // A network-path reference takes this URL's scheme and everything else from the reference.
    if (reference.starts_with("//"))
        return parse(scheme + ":" + std::string(reference));
    auto parts = splitQueryAndFragment(reference);
    if (!validTail(parts) || !isValidComponent(parts.beforeQuery, "?#[]"))
        return std::nullopt;
    // The fragment always comes from the reference, so the base's fragment is dropped when the
    // reference has none.
    HttpUrl target = *this;
    target.fragment = optionalString(parts.fragment);
    // A reference of only "?q", "#f" or "" keeps the base path, and keeps the base query unless
    // the reference gives one.
    if (parts.beforeQuery.empty()) {
        if (parts.query)
            target.query = std::string(*parts.query);
        return target;
    }
    // Once the reference has a path, the base query is replaced, or removed when the reference has
    // no query.
    target.query = optionalString(parts.query);
    if (parts.beforeQuery.front() == '/')
        target.path = removeDotSegments(parts.beforeQuery);
    else
        target.path = removeDotSegments(mergePaths(*this, parts.beforeQuery));
    return target;
}

std::string HttpUrl::toString() const {
    std::string out = scheme + "://";
    if (userInfo)
        out += *userInfo + "@";
    // No default port is added: a URL parsed without a port prints without one.
    out += authorityForHostHeader();
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

bool HttpUrl::isIpLiteral() const {
    if (isIpv6Literal())
        return true;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (!isDigit(c))
            return false;
    }
    return dots == 3;
}

std::uint16_t HttpUrl::effectivePort() const {
    // An explicit port is returned as it is, even 0.
    if (port)
        return *port;
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return 0;
}

bool HttpUrl::sameOrigin(const HttpUrl& other) const {
    return scheme == other.scheme && host == other.host && effectivePort() == other.effectivePort();
}

std::string HttpUrl::authorityForHostHeader() const {
    // A colon in `host` can only come from a bracketed literal, so the brackets are put back.
    std::string out = isIpv6Literal() ? "[" + host + "]" : host;
    if (port)
        out += ":" + std::to_string(*port);
    return out;
}

} // namespace orvane::platform
