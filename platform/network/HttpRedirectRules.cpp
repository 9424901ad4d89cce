#include "platform/network/HttpRedirectRules.h"

#include "platform/network/HttpUrl.h"

namespace orvane::platform {

bool isHttpRedirectStatus(int statusCode) {
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

std::optional<HttpRequest> makeRedirectedRequest(const HttpRequest& current, const HttpResponse& response) {
    if (!isHttpRedirectStatus(response.statusCode))
        return std::nullopt;
    auto location = response.headers.get("Location");
    auto base = HttpUrl::parse(current.url);
    if (!location || location->empty() || !base)
        return std::nullopt;
    auto target = base->resolve(*location);
    if (!target || (target->scheme != "http" && target->scheme != "https"))
        return std::nullopt;
    // A fragment of the original request carries over when the Location has none.
    if (!target->fragment && base->fragment)
        target->fragment = base->fragment;

    HttpRequest next = current;
    next.url = target->toString();
    bool becomesGet = response.statusCode == 303
                          ? current.method != "HEAD"
                          : (response.statusCode == 301 || response.statusCode == 302) && current.method == "POST";
    if (becomesGet) {
        next.method = "GET";
        next.body = std::monostate{};
        for (auto name :
             {"Content-Type", "Content-Length", "Content-Encoding", "Content-Language", "Transfer-Encoding"})
            next.headers.remove(name);
    }
    if (!target->sameOrigin(*base)) {
        next.headers.remove("Authorization");
        next.headers.remove("Cookie");
        next.headers.remove("Proxy-Authorization");
    }
    return next;
}

} // namespace orvane::platform
