#include "orvane/providers/CustomASRRedirectDelegate.h"

#include "platform/network/HttpUrl.h"

namespace orvane {
namespace {

constexpr std::uint16_t kHttpsDefaultPort = 443;

} // namespace

bool CustomASRRedirectDelegate::allows(const platform::HttpRequest& proposed) const {
    auto target = platform::HttpUrl::parse(proposed.url);
    auto endpoint = platform::HttpUrl::parse(endpoint_);
    if (!target || !endpoint || target->scheme != "https")
        return false;
    // Hosts are kept in lower case by the parser, so equal text is equal ignoring case.
    return target->host == endpoint->host &&
           target->port.value_or(kHttpsDefaultPort) == endpoint->port.value_or(kHttpsDefaultPort);
}

platform::HttpRedirectHandler CustomASRRedirectDelegate::handler() const {
    return [delegate = *this](const platform::HttpRedirect& redirect, platform::HttpRedirectDecision decide) {
        if (delegate.allows(redirect.proposedRequest))
            decide(redirect.proposedRequest);
        else
            decide(std::nullopt);
    };
}

} // namespace orvane
