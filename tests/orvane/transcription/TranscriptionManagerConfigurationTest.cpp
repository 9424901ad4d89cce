/*
 * Exercises how TranscriptionManager reacts when its endpoint selector announces a new active
 * endpoint, on a rig prepared against a proxy and a direct endpoint. Each test drives
 * handleActiveEndpointChange directly or through the probe path of prepareForRecordingSession,
 * then compares the manager's current client with the one prepared in SetUp and reads the rig's
 * log for swap and refresh lines. The cases show when a change only refreshes the current session
 * and when it replaces the client and stops the old keep-alive. They also cover ignored callbacks
 * from a replaced selector, overtaken or unload-interrupted swaps, and probe redirects followed
 * only within the direct server's origin.
 */
#include "orvane/transcription/TranscriptionManager.h"

#include "tests/orvane/transcription/ManagerTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::managertest;
using namespace std::chrono_literals;

namespace {

using Reason = EndpointSelector::ActiveChangeReason;

// A successful JSON reply for the probe upload; tests install it so the direct endpoint's probe
// passes.
platform::sim::SimHttpReply endpointWiringReceipt() {
    platform::sim::SimHttpReply reply;
    reply.status = 200;
    reply.headers.set("Content-Type", "application/json");
    reply.body = R"({"ok":true,"bytes_received":98304})";
    return reply;
}

// The manager prepared on two endpoints, the proxy active; endpoint changes are announced to it directly.
class TranscriptionManagerConfigurationTest : public ManagerRig {
protected:
    // The client made by prepareClient in SetUp; tests compare pointers against it to tell a swap,
    // which yields a new object, from a kept client.
    std::shared_ptr<OpenAITranscriptionClient> prepared;

    void SetUp() override {
        build();
        // The cast is null unless prepareClient produced an OpenAITranscriptionClient, and then
        // every test stops at this assertion.
        prepared = std::dynamic_pointer_cast<OpenAITranscriptionClient>(run(manager->prepareClient()));
        ASSERT_TRUE(prepared);
    }

    std::shared_ptr<OpenAITranscriptionClient> current() const {
        return std::dynamic_pointer_cast<OpenAITranscriptionClient>(manager->client());
    }

    // The URL is labelled the way the selector would label it, with the direct label for the
    // direct URL and the proxy label otherwise; the manager's own selector identity is used unless
    // a test passes another one to stand for a replaced selector.
    void announce(const std::string& url, Reason reason, std::optional<platform::Uuid> identity = std::nullopt) {
        run(manager->handleActiveEndpointChange(url, url == kManagerDirectURL ? "hetzner-direct" : "cloud-run", reason,
                                                identity.value_or(manager->endpointSelectorIdentity())));
    }
};

TEST_F(TranscriptionManagerConfigurationTest, ANetworkChangeOfTheCurrentEndpointOnlyRefreshesItsSession) {
    // The proxy is already current, so a network path change keeps the same client object and only
    // logs a session refresh; the rebuild time in the residual recovery shows the refresh reached
    // that client.
    announce(kManagerProxyURL, Reason::networkPathChange);
    EXPECT_EQ(current(), prepared);
    EXPECT_TRUE(log.contains("endpoint_session_refresh"));
    EXPECT_FALSE(log.contains("endpoint_swap"));
    EXPECT_EQ(run(prepared->networkResidualRecovery()).lastRebuildUptimeMs.has_value(), true);
}

TEST_F(TranscriptionManagerConfigurationTest, ChangesSwapOrKeepTheClientByReasonAndURL) {
    struct Case {
        std::string url;
        Reason reason;
        bool swaps;
    };
    // The cases run in sequence on one manager, so each depends on the endpoint left by the one
    // before. The first initial resolve names the current proxy and keeps it, and the second moves
    // to direct. The network change back to the proxy swaps because the URL differs. The
    // promotion, transport error and failed restore swap even though the proxy is already current.
    // That makes the five swap lines counted at the end.
    const std::vector<Case> cases{
        {kManagerProxyURL, Reason::initialResolve, false},        {kManagerDirectURL, Reason::initialResolve, true},
        {kManagerProxyURL, Reason::networkPathChange, true}, // the direct server is current by now
        {kManagerProxyURL, Reason::backgroundPromotion, true},    {kManagerProxyURL, Reason::transportError, true},
        {kManagerProxyURL, Reason::persistedRestoreFailed, true},
    };
    for (const auto& c : cases) {
        auto before = current();
        announce(c.url, c.reason);
        auto after = current();
        if (c.swaps) {
            EXPECT_NE(after, before) << rawValue(c.reason);
            EXPECT_EQ(after->endpoint(), c.url);
            EXPECT_TRUE(run(after->isKeepAliveRunning()));
            EXPECT_FALSE(run(before->isKeepAliveRunning())); // the replaced client stops pinging
        } else {
            EXPECT_EQ(after, before) << rawValue(c.reason);
        }
    }
    EXPECT_EQ(log.count("endpoint_swap"), 5u);
}

TEST_F(TranscriptionManagerConfigurationTest, ACallbackOfAReplacedSelectorChangesNothingNotEvenTheSequence) {
    const auto sequence = manager->endpointCallbackSequence();
    // A random identity plays a selector the manager no longer owns; the callback must leave both
    // the client and the callback sequence counter untouched.
    announce(kManagerDirectURL, Reason::backgroundPromotion, crypto.randomUuid());
    EXPECT_EQ(current(), prepared);
    EXPECT_EQ(manager->endpointCallbackSequence(), sequence);
}

TEST_F(TranscriptionManagerConfigurationTest, OfTwoQuickCallbacksOnlyTheLastTakesEffect) {
    const auto identity = manager->endpointSelectorIdentity();
    // Both changes start before virtual time runs, so they overlap; the first logs the
    // unload-abort line once the second overtakes it, and the client ends as a new object on the
    // second callback's proxy URL.
    auto first = start(manager->handleActiveEndpointChange(kManagerDirectURL, "hetzner-direct",
                                                           Reason::backgroundPromotion, identity));
    auto second =
        start(manager->handleActiveEndpointChange(kManagerProxyURL, "cloud-run", Reason::transportError, identity));
    time.runUntilIdle();
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_EQ(log.count("endpoint_swap aborted — manager unloaded mid-promotion"), 1u);
    ASSERT_NE(current(), prepared);
    EXPECT_EQ(current()->endpoint(), kManagerProxyURL);
}

TEST_F(TranscriptionManagerConfigurationTest, AnUnloadDuringASwapAbortsIt) {
    const auto identity = manager->endpointSelectorIdentity();
    auto swap = start(manager->handleActiveEndpointChange(kManagerDirectURL, "hetzner-direct",
                                                          Reason::backgroundPromotion, identity));
    // The unload starts while the swap is still pending; once both finish the manager holds no
    // client, so the swap must not have installed its new one.
    auto unloading = start(manager->unload());
    time.runUntilIdle();
    ASSERT_TRUE(swap.isDone() && unloading.isDone());
    EXPECT_TRUE(log.contains("endpoint_swap aborted — manager unloaded mid-promotion"));
    EXPECT_FALSE(manager->client());
}

TEST_F(TranscriptionManagerConfigurationTest, APassingProbeOfTheDirectServerMovesTheClientThere) {
    network.route("POST", "/v1/probe-upload", endpointWiringReceipt());
    // The first pass failed at preparation (no route yet); the next one after the cooldown passes and promotes.
    run(manager->prepareForRecordingSession(TranscriptionModel::tavrin));
    // Up to 40 rounds of 10 seconds, 400 seconds of virtual time, give the probe cooldown room to
    // expire; the loop stops as soon as the client's endpoint is the direct URL.
    for (int i = 0; i < 40 && current()->endpoint() != kManagerDirectURL; ++i) {
        time.advance(10s);
        run(manager->prepareForRecordingSession(TranscriptionModel::tavrin));
    }
    ASSERT_EQ(current()->endpoint(), kManagerDirectURL);
    // The selector's active label and the manager's client agree after the promotion, and the
    // replaced proxy client no longer runs its keep-alive.
    EXPECT_EQ(run(manager->endpointSelector()->activeLabel()), "hetzner-direct");
    EXPECT_FALSE(run(prepared->isKeepAliveRunning()));
    EXPECT_TRUE(log.contains("endpoint_swap"));
    // Backend callers follow the active endpoint.
    EXPECT_EQ(run(manager->backendURL("/v1/text/cleanup")).first, "https://direct.test:8443/v1/text/cleanup");
}

// The probe carries the bearer: the manager's probe session puts its redirects to the backend's redirect rule.
TEST_F(TranscriptionManagerConfigurationTest, AProbeIsNeverAnsweredFromAnotherOriginButFollowsWithinItsOwn) {
    // Both passes share one manager: the first redirects the probe to another host, which must
    // never be contacted and leaves the client on the proxy; the second redirects within the
    // direct server's own scheme, host and port, which is followed and lets the probe pass.
    for (const bool withinOrigin : {false, true}) {
        SCOPED_TRACE(withinOrigin);
        const std::string target =
            withinOrigin ? "https://direct.test:8443/v1/probe-moved" : "https://elsewhere.test/v1/probe-upload";
        platform::sim::SimHttpReply moved;
        moved.status = 307;
        moved.headers.set("Location", target);
        network.route("POST", "https://direct.test:8443/v1/probe-upload", moved);
        network.route("POST", target, endpointWiringReceipt());
        run(manager->prepareForRecordingSession(TranscriptionModel::tavrin));
        for (int i = 0; i < 40 && current()->endpoint() != kManagerDirectURL; ++i) {
            time.advance(10s);
            run(manager->prepareForRecordingSession(TranscriptionModel::tavrin));
        }
        // The recorded requests are not cleared between passes, so the counts include the first
        // pass; the probe count is at least one in either case.
        std::size_t probes = 0;
        std::size_t reachedTarget = 0;
        for (const auto& sent : network.requests()) {
            probes += sent.request.url == "https://direct.test:8443/v1/probe-upload" ? 1 : 0;
            reachedTarget += sent.request.url == target ? 1 : 0;
        }
        EXPECT_GE(probes, 1u);
        EXPECT_EQ(current()->endpoint(), withinOrigin ? kManagerDirectURL : kManagerProxyURL);
        EXPECT_EQ(reachedTarget > 0, withinOrigin);
    }
}

} // namespace
