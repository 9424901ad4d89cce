#include "orvane/foundation/AcceptanceRedirectDelegate.h"

#include "orvane/foundation/BakedClientConfig.h"
#include "platform/Process.h"
#include "platform/network/HttpUrl.h"
#include "shared/BundleIdentifiers.h"

#include <array>
#include <string_view>

namespace orvane {
namespace {

// The header fields that say whose request it is or which dictation it is about.
constexpr std::array<std::string_view, 5> kIdentityHeaders = {"Authorization", "X-Request-ID", "X-Tavrin-Epoch",
                                                              "X-Tavrin-Operation-ID", "X-Tavrin-Attempt-ID"};

bool carriesIdentity(const platform::HttpRequest& request) {
    for (const std::string_view name : kIdentityHeaders) {
        if (request.headers.contains(name)) {
            return true;
        }
    }
    return false;
}

// The request as it was started says what it carries (a hop to another origin already lost its "Authorization"); the
// origin it was sent to is the one it may not leave, however many hops within it come first.
bool leavesOriginWithIdentity(const platform::HttpRedirect& redirect) {
    if (!carriesIdentity(redirect.originalRequest) && !carriesIdentity(redirect.currentRequest)) {
        return false;
    }
    const auto from = platform::HttpUrl::parse(redirect.originalRequest.url);
    const auto to = platform::HttpUrl::parse(redirect.proposedRequest.url);
    return !from || !to || !from->sameOrigin(*to);
}

bool mustRefuse(const platform::Process& process, const platform::HttpRedirect& redirect) {
    return redirect.originalRequest.headers.contains(BakedClientConfig::kInstallationHeader) ||
           process.bundleIdentifier() == kAcceptanceBundleIdentifier || leavesOriginWithIdentity(redirect);
}

} // namespace

bool AcceptanceRedirectDelegate::follows(const platform::HttpRedirect& redirect) const {
    return !mustRefuse(*process_, redirect);
}

void AcceptanceRedirectDelegate::redirectDecision(const platform::HttpRedirect& redirect,
                                                  platform::HttpRedirectDecision decision) const {
    if (follows(redirect)) {
        decision(redirect.proposedRequest);
    } else {
        decision(std::nullopt);
    }
}

platform::HttpRedirectHandler AcceptanceRedirectDelegate::handler() const {
    return [rule = *this](const platform::HttpRedirect& redirect, platform::HttpRedirectDecision decision) {
        rule.redirectDecision(redirect, std::move(decision));
    };
}

platform::HttpTaskDelegate AcceptanceRedirectDelegate::taskDelegate() const {
    platform::HttpTaskDelegate delegate;
    delegate.willPerformRedirection = handler();
    return delegate;
}

} // namespace orvane
