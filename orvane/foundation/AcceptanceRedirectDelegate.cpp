#include "orvane/foundation/AcceptanceRedirectDelegate.h"

#include "orvane/foundation/BakedClientConfig.h"
#include "platform/Process.h"
#include "shared/BundleIdentifiers.h"

namespace orvane {
namespace {

bool mustRefuse(const platform::Process& process, const platform::HttpRedirect& redirect) {
    return redirect.originalRequest.headers.contains(BakedClientConfig::kInstallationHeader) ||
           process.bundleIdentifier() == kAcceptanceBundleIdentifier;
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
