/*
 * Tests when AcceptanceRedirectDelegate follows an HTTP redirect, using a SimProcess whose bundle
 * identifier the delegate is built from. redirect() builds a 307 from the relay origin to another
 * origin. Each test varies the bundle, the headers or the URLs and checks whether the decision
 * callback gets the proposed request (follow) or nullopt (refuse). The decision is reached through
 * redirectDecision, handler(), taskDelegate().willPerformRedirection and follows().
 */
#include "orvane/foundation/AcceptanceRedirectDelegate.h"

#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

namespace {

using orvane::AcceptanceRedirectDelegate;
using orvane::platform::HttpRedirect;
using orvane::platform::HttpRequest;

// Builds a 307 where the original and current requests are the same and only the proposed URL
// moves to another origin. installationHeader is set before copying, so all three requests carry
// it.
HttpRedirect redirect(bool installationHeader) {
    HttpRedirect r;
    r.originalRequest.url = "https://relay.example/v1/transcriptions";
    if (installationHeader) {
        r.originalRequest.headers.set("x-tavrin-installation", "install-id");
    }
    r.currentRequest = r.originalRequest;
    r.response.statusCode = 307;
    r.proposedRequest = r.originalRequest;
    r.proposedRequest.url = "https://elsewhere.example/v1/transcriptions";
    return r;
}

TEST(AcceptanceRedirectDelegate, InstalledRequestsNeverFollowAndTheAcceptanceBuildFollowsNothing) {
    struct Case {
        std::optional<std::string> bundle;
        bool installationHeader;
        bool follows;
    };
    // Without the installation header, a cross-origin hop is followed for the plain bundle and for
    // no bundle; with it, the hop is refused. The acceptance bundle refuses both.
    const Case cases[] = {
        {"com.varnel.dictation", false, true},
        {"com.varnel.dictation", true, false},
        {std::nullopt, false, true},
        {std::nullopt, true, false},
        {"com.varnel.dictation.acceptance", false, false},
        {"com.varnel.dictation.acceptance", true, false},
    };
    for (const Case& c : cases) {
        orvane::platform::sim::SimProcess process;
        process.setBundleIdentifier(c.bundle);
        const AcceptanceRedirectDelegate delegate(process);
        const HttpRedirect r = redirect(c.installationHeader);
        using Decide = std::function<void(orvane::platform::HttpRedirectDecision)>;
        // redirectDecision and handler() must agree, and each must answer exactly once.
        const Decide decisions[] = {
            [&](orvane::platform::HttpRedirectDecision d) { delegate.redirectDecision(r, std::move(d)); },
            [&](orvane::platform::HttpRedirectDecision d) { delegate.handler()(r, std::move(d)); }};
        for (const Decide& decide : decisions) {
            int answers = 0;
            std::optional<HttpRequest> answer;
            decide(orvane::platform::HttpRedirectDecision([&](std::optional<HttpRequest> request) {
                ++answers;
                answer = std::move(request);
            }));
            EXPECT_EQ(answers, 1);
            EXPECT_EQ(answer.has_value(), c.follows) << c.bundle.value_or("none") << " " << c.installationHeader;
            if (answer) {
                // When followed, the proposed request is passed on unchanged.
                EXPECT_EQ(*answer, r.proposedRequest);
            }
        }
    }
}

} // namespace

namespace {

TEST(AcceptanceRedirectDelegate, ARequestWithCredentialsFollowsOnlyWithinItsOrigin) {
    orvane::platform::sim::SimProcess process;
    process.setBundleIdentifier("com.varnel.dictation");
    const AcceptanceRedirectDelegate delegate(process);
    // Only the same scheme, host and port count as the same origin: a different path is followed,
    // while another host, plain http or another port are refused.
    for (const auto& [target, follows] : {std::pair{"https://relay.example/v2/transcriptions", true},
                                          std::pair{"https://elsewhere.example/v1/transcriptions", false},
                                          std::pair{"http://relay.example/v1/transcriptions", false},
                                          std::pair{"https://relay.example:8443/v1/transcriptions", false}}) {
        HttpRedirect r = redirect(false);
        // The credential is put on the current request only, so the rule reads credentials from
        // the current request.
        r.currentRequest.headers.set("Authorization", "Bearer token");
        r.proposedRequest.url = target;
        std::optional<HttpRequest> answer;
        delegate.redirectDecision(r, [&](std::optional<HttpRequest> request) { answer = std::move(request); });
        EXPECT_EQ(answer.has_value(), follows) << target;
    }
}

} // namespace

namespace {

TEST(AcceptanceRedirectDelegate, ARequestThatNamesAnAccountOrADictationNeverLeavesTheOriginItWasSentTo) {
    orvane::platform::sim::SimProcess process;
    process.setBundleIdentifier("com.varnel.dictation");
    const AcceptanceRedirectDelegate delegate(process);
    const auto taskDecision = delegate.taskDelegate().willPerformRedirection;
    // Any of these headers on the original request keeps it within its origin; "(none)" is the
    // control row, which follows.
    for (const char* header : {"Authorization", "X-Request-ID", "X-Tavrin-Epoch", "X-Tavrin-Operation-ID",
                               "X-Tavrin-Attempt-ID", "(none)"}) {
        SCOPED_TRACE(header);
        const bool identifies = std::string_view(header) != "(none)";
        HttpRedirect away = redirect(false);
        if (identifies) {
            away.originalRequest.headers.set(header, "value");
        }
        away.currentRequest = away.originalRequest;
        EXPECT_EQ(delegate.follows(away), !identifies);
        std::optional<HttpRequest> answer;
        taskDecision(away, [&](std::optional<HttpRequest> request) { answer = std::move(request); });
        EXPECT_EQ(answer.has_value(), !identifies);

        // A hop within the origin first does not open the way out: the origin is the one the request was sent to.
        HttpRedirect secondHop = away;
        // The current request has moved within the relay origin, but the proposed target is still
        // elsewhere, so an identifying request is still refused.
        secondHop.currentRequest.url = "https://relay.example/v2/moved";
        EXPECT_EQ(delegate.follows(secondHop), !identifies);
        // Back within the origin the original request was sent to, the hop is followed even with
        // an identifying header.
        secondHop.proposedRequest.url = "https://relay.example/v3/moved-again";
        EXPECT_TRUE(delegate.follows(secondHop));
    }
}

} // namespace
