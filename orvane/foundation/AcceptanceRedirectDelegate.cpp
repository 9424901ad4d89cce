#include "orvane/foundation/AcceptanceRedirectDelegate.h"

#include "orvane/foundation/BakedClientConfig.h"
#include "platform/Process.h"
#include "platform/network/HttpUrl.h"
#include "shared/BundleIdentifiers.h"

namespace orvane {
namespace {

// A request with credentials follows a redirect only within its own origin (scheme, host, effective port): a server
// must not be able to send our bearer token, or the body that goes with it, to a host of its choosing.
bool leavesOriginWithCredentials(const platform::HttpRedirect& redirect) {
    if (!redirect.currentRequest.headers.contains("Authorization")) {
        return false;
    }
    const auto from = platform::HttpUrl::parse(redirect.currentRequest.url);
    const auto to = platform::HttpUrl::parse(redirect.proposedRequest.url);
    return !from || !to || !from->sameOrigin(*to);
}

bool mustRefuse(const platform::Process& process, const platform::HttpRedirect& redirect) {
    return redirect.originalRequest.headers.contains(BakedClientConfig::kInstallationHeader) ||
           process.bundleIdentifier() == kAcceptanceBundleIdentifier || leavesOriginWithCredentials(redirect);
}

} // namespace

void AcceptanceRedirectDelegate::redirectDecision(const platform::HttpRedirect& redirect,
                                                  platform::HttpRedirectDecision decision) const {
    if (mustRefuse(*process_, redirect)) {
        decision(std::nullopt);
        return;
    }
    decision(redirect.proposedRequest);
}

platform::HttpRedirectHandler AcceptanceRedirectDelegate::handler() const {
    return [process = process_](const platform::HttpRedirect& redirect, platform::HttpRedirectDecision decision) {
        if (mustRefuse(*process, redirect)) {
            decision(std::nullopt);
            return;
        }
        decision(redirect.proposedRequest);
    };
}

} // namespace orvane
