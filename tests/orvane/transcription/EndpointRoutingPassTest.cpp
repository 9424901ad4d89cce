/*
 * Tests the selector's routing pass, which drives DirectPreferredRoutingPolicy. On start it
 * settles on the proxy ("cloud-run") and, if an authorization gives a usable token, probes the
 * direct candidate ("hetzner-direct"). A passing probe promotes it. Each pass emits route-decision
 * diagnostics and route-probe diagnostics: "started" and then the final outcome, or a single
 * "skipped". Finished probes go into the probe history. Authorization snapshots carry a revision,
 * and a revision older than the last one seen is ignored.
 */
#include "orvane/transcription/EndpointSelector.h"

#include "tests/orvane/transcription/SelectorTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::selectortest;
using namespace std::chrono_literals;
using PassChangeReason = EndpointSelector::ActiveChangeReason;
using PassStage = FriendFlowDiagnostic::Stage;
using PassOutcome = FriendFlowDiagnostic::Outcome;
using PassReason = FriendFlowDiagnostic::Reason;

namespace {

// Collects the (outcome, reason) pair of each route-probe diagnostic in order, so a test can
// compare the whole sequence.
std::vector<std::pair<PassOutcome, PassReason>> routingProbeWords(const SelectorRig& rig) {
    std::vector<std::pair<PassOutcome, PassReason>> words;
    for (const auto& diagnostic : rig.diagnosticsOf(PassStage::recognitionRouteProbe)) {
        words.emplace_back(diagnostic.outcome, diagnostic.reason);
    }
    return words;
}

// Until the 120 ms reply arrives, dispatch reports probe_in_flight. After it, the probe succeeds,
// the direct candidate becomes active, and its request carries the diagnostic's operation ID as
// X-Request-ID.
TEST(EndpointRoutingPass, TheFirstPassResetsFallsBackAndProbesWithAUsableToken) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply(120ms));
    rig.build();
    rig.start();
    const auto decisions = rig.diagnosticsOf(PassStage::recognitionRouteDecision);
    ASSERT_FALSE(decisions.empty());
    EXPECT_EQ(decisions[0].reason, PassReason::initialResolve);
    EXPECT_EQ(decisions[0].outcome, PassOutcome::pending);
    EXPECT_EQ(decisions[0].revision, 1u);
    // The probe is in flight: started, not finished.
    EXPECT_EQ(routingProbeWords(rig),
              (std::vector<std::pair<PassOutcome, PassReason>>{{PassOutcome::started, PassReason::none}}));
    EXPECT_EQ(rig.dispatch().routingSnapshot.dispatchReason, "probe_in_flight");
    rig.advance(120ms);
    EXPECT_EQ(routingProbeWords(rig),
              (std::vector<std::pair<PassOutcome, PassReason>>{{PassOutcome::started, PassReason::none},
                                                               {PassOutcome::succeeded, PassReason::probePassed}}));
    const auto finished = rig.diagnosticsOf(PassStage::recognitionRouteProbe).back();
    ASSERT_TRUE(finished.durationMS);
    EXPECT_NEAR(static_cast<double>(*finished.durationMS), 120, 1); // whole milliseconds of uptime seconds
    EXPECT_EQ(rig.activeLabel(), "hetzner-direct");
    const auto request = rig.network.requests().back().request;
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer token");
    EXPECT_EQ(request.headers.get("X-Request-ID"), finished.operationID->upperString());
    const auto history = rig.run(rig.selector->probeHistory());
    ASSERT_EQ(history.at("hetzner-direct").size(), 1u);
    EXPECT_TRUE(history.at("hetzner-direct")[0].success);
    EXPECT_EQ(history.at("hetzner-direct")[0].latencyMs, 120);
}

// A snapshot without a token blocks probing with no request sent. A newer revision that has a
// token lets refreshRoutingAuthorization probe and promote at once, and the decision gives
// authorizationChanged as its reason.
TEST(EndpointRoutingPass, WithoutATokenProbingIsBlockedUntilATokenArrives) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply());
    rig.authorization = RoutingAuthorizationSnapshot{1, std::nullopt};
    rig.build();
    rig.start();
    EXPECT_EQ(rig.probeRequests(), 0u);
    EXPECT_EQ(routingProbeWords(rig),
              (std::vector<std::pair<PassOutcome, PassReason>>{{PassOutcome::skipped, PassReason::authUnavailable}}));
    EXPECT_TRUE(rig.policy().authenticationBlocked);
    rig.authorization = RoutingAuthorizationSnapshot{2, "fresh"};
    rig.run(rig.selector->refreshRoutingAuthorization());
    EXPECT_EQ(rig.probeRequests(), 1u);
    EXPECT_EQ(rig.activeLabel(), "hetzner-direct");
    EXPECT_EQ(rig.diagnosticsOf(PassStage::recognitionRouteDecision)[1].reason, PassReason::authorizationChanged);
}

// Revision 4 is older than the 5 already seen, so the pass returns without emitting diagnostics,
// changing routes or touching the policy.
TEST(EndpointRoutingPass, AnOlderAuthorizationIsIgnoredWithoutAnyTrace) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply(0ms, 503));
    rig.authorization = RoutingAuthorizationSnapshot{5, "token"};
    rig.build();
    rig.start();
    const auto before = rig.policy();
    rig.diagnostics.clear();
    rig.changes.clear();
    rig.authorization = RoutingAuthorizationSnapshot{4, std::nullopt};
    rig.run(rig.selector->runRoutingProbe());
    EXPECT_TRUE(rig.diagnostics.empty());
    EXPECT_TRUE(rig.changes.empty());
    EXPECT_EQ(rig.policy(), before);
}

// The first probe still waits on its 500 ms reply, so the second pass is skipped with
// probeInFlight and sends nothing.
TEST(EndpointRoutingPass, ASecondPassWhileTheProbeRunsReportsTheProbeInFlight) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply(500ms));
    rig.build();
    rig.start();
    rig.run(rig.selector->runRoutingProbe());
    const auto words = routingProbeWords(rig);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1], std::pair(PassOutcome::skipped, PassReason::probeInFlight));
    EXPECT_EQ(rig.probeRequests(), 1u);
}

// The path change resets the policy to a new generation, so the receipt that arrives later has a
// stale stamp. The decision is "superseded": no promotion and no history. The observation still
// records the succeeded outcome, with applied false.
TEST(EndpointRoutingPass, APassedProbeAfterANetworkChangeIsSupersededAndNotPromoted) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply(300ms));
    rig.build();
    rig.start();
    // The probe's reply is on its way when the network changes; the change cancels the probe task, so hold the
    // deadline open by letting the path change reach the policy without cancelling: report it as a transport result.
    rig.run(rig.selector->reportTransportResult(PassChangeReason::networkPathChange, std::nullopt));
    rig.advance(300ms);
    const auto decisions = rig.diagnosticsOf(PassStage::recognitionRouteDecision);
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(decisions[1].outcome, PassOutcome::skipped);
    EXPECT_EQ(decisions[1].reason, PassReason::superseded);
    EXPECT_EQ(rig.activeLabel(), "cloud-run");
    EXPECT_EQ(rig.policy().route, DirectPreferredRoutingPolicy::Route::google);
    EXPECT_TRUE(rig.run(rig.selector->probeHistory()).empty());
    const auto observation = rig.run(rig.selector->latestProbeObservation());
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->applied, false);
    EXPECT_EQ(observation->outcome, "succeeded");
}

// The reply takes 10 s, but the 2000 ms deadline ends the probe first. It is recorded with latency
// 2000 and error "deadline", and the cooldown runs to 2 + 300 = 302. At about 102 s the pass is
// still in cooldown; at 302 s a new probe starts.
TEST(EndpointRoutingPass, AProbeWithoutAnswerLosesToTheDeadlineAndStartsTheCooldown) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply(10s));
    rig.build();
    rig.start();
    rig.advance(1999ms);
    EXPECT_EQ(routingProbeWords(rig).size(), 1u);
    rig.advance(1ms);
    const auto words = routingProbeWords(rig);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1], std::pair(PassOutcome::failed, PassReason::deadline));
    const auto history = rig.run(rig.selector->probeHistory()).at("hetzner-direct");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].latencyMs, 2000);
    EXPECT_EQ(history[0].error, "deadline");
    EXPECT_DOUBLE_EQ(rig.policy().nextEligibleAt, 302);
    rig.advance(100s);
    rig.run(rig.selector->runRoutingProbe());
    EXPECT_EQ(routingProbeWords(rig).back(), std::pair(PassOutcome::skipped, PassReason::cooldown));
    rig.advance(200s);
    // The cooldown is over: this pass starts a probe, which then waits for its answer.
    auto pass = concurrency::spawn(rig.time.main(), rig.selector->runRoutingProbe());
    rig.time.runUntilIdle();
    EXPECT_EQ(rig.probeRequests(), 2u);
    EXPECT_FALSE(pass.isDone());
}

// A 401 blocks probing by flag and not by time, so 400 s later the pass is still skipped with
// authUnavailable. Only a new authorization revision lifts the block and brings a second probe.
TEST(EndpointRoutingPass, ARefusedTokenBlocksProbingUntilTheAuthorizationChanges) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply(0ms, 401));
    rig.build();
    rig.start();
    EXPECT_EQ(routingProbeWords(rig).back(), std::pair(PassOutcome::failed, PassReason::authentication));
    EXPECT_TRUE(rig.policy().authenticationBlocked);
    rig.advance(400s);
    rig.run(rig.selector->runRoutingProbe());
    EXPECT_EQ(routingProbeWords(rig).back(), std::pair(PassOutcome::skipped, PassReason::authUnavailable));
    EXPECT_EQ(rig.probeRequests(), 1u);
    rig.network.route("POST", kDirectProbeURL, receiptReply());
    rig.authorization = RoutingAuthorizationSnapshot{2, "renewed"};
    rig.run(rig.selector->refreshRoutingAuthorization());
    EXPECT_EQ(rig.probeRequests(), 2u);
    EXPECT_EQ(rig.activeLabel(), "hetzner-direct");
}

// A server error and a short receipt are judged invalidResponse and recorded with their HTTP
// status. A refused connection is judged transport. In every case the route stays on cloud-run and
// the cooldown runs to 0 + 300.
TEST(EndpointRoutingPass, EachProbeResultIsJudgedAndRecordedByItsKind) {
    struct RoutingResultCase {
        std::string name;
        platform::sim::SimHttpReply reply;
        std::pair<PassOutcome, PassReason> words;
        std::optional<std::string> recordedError;
    };
    platform::sim::SimHttpReply refused;
    refused.failure = platform::HttpError::urlLoading(platform::HttpErrorCode::cannotConnectToHost, "refused");
    const std::vector<RoutingResultCase> cases{
        {"server error", receiptReply(0ms, 503), {PassOutcome::failed, PassReason::invalidResponse}, "http_503"},
        {"short receipt",
         receiptReply(0ms, 200, 98'303),
         {PassOutcome::failed, PassReason::invalidResponse},
         "http_200"},
        {"unreachable", refused, {PassOutcome::failed, PassReason::transport}, "network_-1004"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SelectorRig rig;
        rig.network.route("POST", kDirectProbeURL, testCase.reply);
        rig.build();
        rig.start();
        EXPECT_EQ(routingProbeWords(rig).back(), testCase.words);
        const auto history = rig.run(rig.selector->probeHistory());
        ASSERT_EQ(history.count("hetzner-direct"), 1u);
        EXPECT_EQ(history.at("hetzner-direct").back().error, testCase.recordedError);
        EXPECT_EQ(rig.activeLabel(), "cloud-run");
        EXPECT_DOUBLE_EQ(rig.policy().nextEligibleAt, 300);
    }
}

// A probe denied by the acceptance policy sends nothing and leaves the policy untouched: no active
// probe, no cooldown, no authentication block. It adds no history, and its diagnostic has no
// duration.
TEST(EndpointRoutingPass, AProbeRefusedByTheAcceptancePolicyIsSkippedWithoutCooldownOrRecord) {
    SelectorRig rig;
    auto config = rig.configuration({directCandidate(), proxyCandidate()});
    config.acceptancePolicyAllows = [](const platform::HttpRequest&) { return false; };
    rig.build(std::move(config));
    rig.start();
    EXPECT_EQ(rig.probeRequests(), 0u);
    EXPECT_EQ(routingProbeWords(rig).back(), std::pair(PassOutcome::skipped, PassReason::denied));
    const auto policy = rig.policy();
    EXPECT_EQ(policy.activeProbe, std::nullopt);
    EXPECT_DOUBLE_EQ(policy.nextEligibleAt, 0);
    EXPECT_FALSE(policy.authenticationBlocked);
    EXPECT_TRUE(rig.run(rig.selector->probeHistory()).empty());
    const auto finished = rig.diagnosticsOf(PassStage::recognitionRouteProbe).back();
    EXPECT_EQ(finished.durationMS, std::nullopt);
}

// Stopping cancels the probe before its 1 s reply. Its diagnostic reads cancelled and the decision
// reads superseded. Even after the reply time has passed, nothing is promoted or recorded.
TEST(EndpointRoutingPass, StoppingCancelsTheProbeInFlightAndNothingIsPromoted) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply(1s));
    rig.build();
    rig.start();
    rig.run(rig.selector->stop());
    rig.advance(3s);
    EXPECT_EQ(rig.activeLabel(), "cloud-run");
    EXPECT_TRUE(rig.run(rig.selector->probeHistory()).empty());
    const auto words = routingProbeWords(rig);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1], std::pair(PassOutcome::cancelled, PassReason::cancelled));
    EXPECT_EQ(rig.diagnosticsOf(PassStage::recognitionRouteDecision).back().reason, PassReason::superseded);
}

// Neither candidate here is the direct one, so the pass only makes its single decision and emits
// no probe diagnostics. The first candidate, "other", stays active.
TEST(EndpointRoutingPass, WithoutADirectCandidateOnlyTheAuthorizationIsHandled) {
    SelectorRig rig;
    EndpointCandidate otherProxy{"other", "https://other.test/v1/transcriptions", 1, true, std::nullopt};
    rig.build({otherProxy, proxyCandidate()});
    rig.start();
    EXPECT_EQ(rig.diagnosticsOf(PassStage::recognitionRouteDecision).size(), 1u);
    EXPECT_TRUE(rig.diagnosticsOf(PassStage::recognitionRouteProbe).empty());
    EXPECT_EQ(rig.activeLabel(), "other");
}

// With no authorization snapshot, the static bearer token is used only when it is not empty and no
// resolver is configured.
TEST(EndpointRoutingPass, WithoutAProviderTheStaticTokenIsUsedOnlyWhenNoResolverIsSet) {
    struct StaticTokenCase {
        std::string name;
        std::string token;
        bool withResolver;
        std::size_t probes;
    };
    // A resolver that would return a token. The zero probe requests in that case show its token is
    // never used for probing.
    class NoResolver final : public BackendBearerResolving {
    public:
        concurrency::Task<std::string> resolve() override { co_return "resolved"; }
    };
    for (const auto& testCase : std::vector<StaticTokenCase>{
             {"static token", "baked", false, 1}, {"resolver set", "baked", true, 0}, {"no token", "", false, 0}}) {
        SCOPED_TRACE(testCase.name);
        SelectorRig rig;
        rig.network.route("POST", kDirectProbeURL, receiptReply());
        auto config = rig.configuration({directCandidate(), proxyCandidate()});
        config.authorizationSnapshot = nullptr;
        config.bearerToken = testCase.token;
        if (testCase.withResolver) {
            config.bearerResolver = std::make_shared<NoResolver>();
        }
        rig.build(std::move(config));
        rig.start();
        EXPECT_EQ(rig.probeRequests(), testCase.probes);
    }
}

} // namespace
