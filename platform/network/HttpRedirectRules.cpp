#include "platform/network/HttpRedirectRules.h"

#include "platform/network/HttpUrl.h"

namespace orvane::platform {

namespace {

constexpr const char* kAlwaysCredentialHeaders[] = {"Authorization", "Cookie", "Proxy-Authorization"};

} // namespace

bool isHttpRedirectStatus(int statusCode) {
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 || statusCode == 308;
}

bool isSafeHttpMethod(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE";
}

std::optional<HttpRequest> makeRedirectedRequest(const HttpRequest& current, const HttpResponse& response) {
    if (!isHttpRedirectStatus(response.statusCode))
        return std::nullopt;
    // Only 307 and 308 promise that the same request is wanted at the new address. After 301, 302 or 303 a client may
    // only go on with a GET, which would answer for a POST or a DELETE that never happened there: such a request
    // ends with the redirection as its answer.
    const bool keepsMethod = response.statusCode == 307 || response.statusCode == 308;
    if (!keepsMethod && !isSafeHttpMethod(current.method))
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
    // A safe request answered 303 goes on as a GET (a HEAD stays a HEAD).
    const bool becomesGet = response.statusCode == 303 && current.method != "HEAD" && current.method != "GET";
    if (becomesGet) {
        next.method = "GET";
        next.body = std::monostate{};
        for (auto name :
             {"Content-Type", "Content-Length", "Content-Encoding", "Content-Language", "Transfer-Encoding"})
            next.headers.remove(name);
    }
    return confineRedirectedRequest(current, std::move(next));
}

std::optional<HttpRequest> confineRedirectedRequest(const HttpRequest& current, HttpRequest next) {
    auto from = HttpUrl::parse(current.url);
    auto to = HttpUrl::parse(next.url);
    if (!from || !to)
        return next; // refused with the reason when it is validated before sending
    if (from->scheme == "https" && to->scheme != "https")
        return std::nullopt;
    if (!to->sameOrigin(*from)) {
        for (const char* name : kAlwaysCredentialHeaders)
            next.headers.remove(name);
        for (const auto& name : current.credentialHeaders)
            next.headers.remove(name);
    }
    return next;
}

} // namespace orvane::platform
