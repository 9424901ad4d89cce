/*
 * Builds the bytes of an HTTP/1.1 request head and of a CONNECT request as strings, and reads the
 * caller's Connection header. composeHttpRequestHead writes the request line, then the fields the
 * transport supplies where the caller set none, then the caller's own fields, then the one
 * Content-Length. hostField gives the Host value both for the Host field and for the absolute
 * target sent to a forward proxy.
 */
#include "platform/linux/network/HttpRequestHead.h"

#include "platform/linux/network/HttpContentDecoder.h"

namespace orvane::platform::linux_host {

namespace {

// Methods whose meaning wants a body: without one they still say so, with a zero length, as servers expect.
bool announcesEmptyBody(const std::string& method) {
    // These methods get "Content-Length: 0" when they have no body; a GET or DELETE without a body
    // gets no length field.
    return method == "POST" || method == "PUT" || method == "PATCH";
}

void appendField(std::string& head, std::string_view name, std::string_view value) {
    head.append(name);
    // An empty value is written as "Name:" with no trailing space.
    head.append(value.empty() ? ":" : ": ");
    head.append(value);
    head.append("\r\n");
}

std::string hostField(const HttpUrl& url) {
    // IPv6 literals get brackets, as an authority requires.
    std::string host = url.isIpv6Literal() ? "[" + url.host + "]" : url.host;
    HttpUrl withoutPort = url;
    withoutPort.port.reset();
    // An explicit port equal to the scheme's default is left out, as browsers and servers expect.
    if (url.port && *url.port != withoutPort.effectivePort())
        host += ":" + std::to_string(*url.port);
    return host;
}

} // namespace

std::string composeHttpRequestHead(const HttpRequest& request, const HttpUrl& url,
                                   std::optional<std::int64_t> bodyLength, const std::optional<std::string>& userAgent,
                                   const HttpProxy* forwardProxy) {
    const HttpHeaders& fields = request.headers;
    std::string head;
    head.reserve(256);
    head.append(request.method).append(" ");
    if (forwardProxy)
        head.append(url.scheme).append("://").append(hostField(url));
    // An empty path is sent as "/".
    head.append(url.path.empty() ? "/" : url.path);
    if (url.query)
        head.append("?").append(*url.query);
    head.append(" HTTP/1.1\r\n");
    if (!fields.contains("Host"))
        appendField(head, "Host", hostField(url));
    if (userAgent && !fields.contains("User-Agent"))
        appendField(head, "User-Agent", *userAgent);
    if (!fields.contains("Accept"))
        appendField(head, "Accept", "*/*");
    if (!fields.contains("Accept-Encoding"))
        appendField(head, "Accept-Encoding", kAcceptedHttpContentCodings);
    // Proxy credentials go only on a forwarded request, never on a direct one.
    if (forwardProxy && forwardProxy->authorization)
        appendField(head, "Proxy-Authorization", *forwardProxy->authorization);
    for (const auto& [name, value] : fields.fields()) {
        // The caller's Content-Length is skipped here, so the one written below from bodyLength is
        // the only one sent.
        if (equalsIgnoringAsciiCase(name, "Content-Length"))
            continue;
        appendField(head, name, value);
    }
    if (bodyLength)
        appendField(head, "Content-Length", std::to_string(*bodyLength));
    else if (announcesEmptyBody(request.method))
        appendField(head, "Content-Length", "0");
    head.append("\r\n");
    return head;
}

std::string composeTunnelRequest(const std::string& host, std::uint16_t port, const HttpProxy& proxy,
                                 const std::optional<std::string>& userAgent) {
    // The authority always carries the port: the proxy has no scheme to take a default from.
    const std::string authority =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    std::string head = "CONNECT " + authority + " HTTP/1.1\r\n";
    appendField(head, "Host", authority);
    if (userAgent)
        appendField(head, "User-Agent", *userAgent);
    if (proxy.authorization)
        appendField(head, "Proxy-Authorization", *proxy.authorization);
    head.append("\r\n");
    return head;
}

bool requestClosesConnection(const HttpRequest& request) {
    for (const auto& value : request.headers.all("Connection"))
        if (equalsIgnoringAsciiCase(value, "close"))
            return true;
    return false;
}

} // namespace orvane::platform::linux_host
