/*
 * Tests the policy that decides when a probe of the direct route may start and what its result
 * does to the route. beginProbe(now) hands out a Stamp of {generation, attempt} and records it as
 * the active probe. completeProbe applies an outcome only when its stamp matches that active
 * probe. Each reset (beginSettling, demote, invalidate, resetForAuthorization) bumps the
 * generation, drops the active probe and returns the route to google. blockingReason(now) reports
 * the first thing that stops a new probe, in a fixed order.
 */
#include "orvane/transcription/DirectPreferredRoutingPolicy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace orvane;
using RoutingPolicy = DirectPreferredRoutingPolicy;
using RoutingBlockReason = FriendFlowDiagnostic::Reason;

namespace {

// A fresh policy is at generation 0, so its first stamp is {0, 1}. The attempt counter grows only
// when a stamp is actually issued.
TEST(DirectPreferredRoutingPolicy, AFreshPolicyIssuesTheFirstStampAndThenReportsTheProbeInFlight) {
    RoutingPolicy policy;
    const auto stamp = policy.beginProbe(0);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(*stamp, (RoutingPolicy::Stamp{0, 1}));
    EXPECT_EQ(policy.attempt, 1u);
    // A refused beginProbe leaves the attempt at 1, as the last check shows.
    EXPECT_EQ(policy.beginProbe(0), std::nullopt);
    EXPECT_EQ(policy.blockingReason(0), RoutingBlockReason::probeInFlight);
    EXPECT_EQ(policy.attempt, 1u);
}

// Pairs a reset with a name, so SCOPED_TRACE can tell which reset failed.
struct RoutingPolicyResetCase {
    std::string name;
    std::function<void(RoutingPolicy&)> reset;
};

// Each reset starts a new generation, forgets the probe in flight and returns to the managed proxy; a result of the
// probe that was in flight is then not applied and changes nothing.
TEST(DirectPreferredRoutingPolicy, EveryResetSupersedesTheProbeInFlight) {
    // demote's argument is the current time; every entry is a single reset, so the generation goes
    // from 0 to 1.
    const std::vector<RoutingPolicyResetCase> cases{
        {"beginSettling", [](RoutingPolicy& p) { p.beginSettling(); }},
        {"demote", [](RoutingPolicy& p) { p.demote(5); }},
        {"invalidate", [](RoutingPolicy& p) { p.invalidate(); }},
        {"resetForAuthorization", [](RoutingPolicy& p) { p.resetForAuthorization(true); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RoutingPolicy policy;
        const auto stamp = policy.beginProbe(0);
        ASSERT_TRUE(stamp);
        testCase.reset(policy);
        EXPECT_EQ(policy.generation, 1u);
        EXPECT_EQ(policy.activeProbe, std::nullopt);
        EXPECT_EQ(policy.route, RoutingPolicy::Route::google);
        // A whole-policy copy, compared with operator== after the stale completion, so any field
        // the completion touched would show up.
        const RoutingPolicy before = policy;
        // The stamp still carries generation 0 while the policy is at 1, so it no longer matches
        // and is refused.
        EXPECT_FALSE(policy.completeProbe(*stamp, RoutingPolicy::ProbeOutcome::passed, 1));
        EXPECT_EQ(policy, before);
    }
}

// The base sets every flag at once, so each reset shows which flags it clears and which it leaves
// alone.
TEST(DirectPreferredRoutingPolicy, ResetsChangeOnlyTheirOwnFlags) {
    RoutingPolicy base;
    base.settling = true;
    base.authenticationBlocked = true;
    base.nextEligibleAt = 50;
    base.attempt = 7;
    base.route = RoutingPolicy::Route::direct;

    RoutingPolicy settled = base;
    settled.beginSettling();
    EXPECT_TRUE(settled.settling);
    EXPECT_TRUE(settled.authenticationBlocked);
    // beginSettling wipes the cooldown (50 to 0) and leaves the authentication block in place.
    EXPECT_EQ(settled.nextEligibleAt, 0);

    RoutingPolicy demoted = base;
    demoted.demote(10);
    EXPECT_TRUE(demoted.settling);
    EXPECT_TRUE(demoted.authenticationBlocked);
    // demote(10) replaces the old cooldown with 10 + 300 = 310.
    EXPECT_EQ(demoted.nextEligibleAt, 310);

    RoutingPolicy invalidated = base;
    invalidated.invalidate();
    EXPECT_TRUE(invalidated.settling);
    EXPECT_TRUE(invalidated.authenticationBlocked);
    // invalidate leaves the cooldown at 50.
    EXPECT_EQ(invalidated.nextEligibleAt, 50);

    RoutingPolicy authorized = base;
    authorized.resetForAuthorization(true);
    EXPECT_TRUE(authorized.settling);
    // resetForAuthorization(true) is the only reset here that lifts the authentication block; it
    // also clears the cooldown.
    EXPECT_FALSE(authorized.authenticationBlocked);
    EXPECT_EQ(authorized.nextEligibleAt, 0);

    // Every reset keeps the attempt count (7), so later stamps cannot reuse an old attempt. It
    // also moves to generation 1 and falls back to google.
    for (const RoutingPolicy* policy : {&settled, &demoted, &invalidated, &authorized}) {
        EXPECT_EQ(policy->attempt, 7u);
        EXPECT_EQ(policy->generation, 1u);
        EXPECT_EQ(policy->route, RoutingPolicy::Route::google);
    }
}

// A transport failure completed at 10 makes the next probe eligible at 10 + 300 = 310. Eligibility
// includes that instant: 310 is open and 309.9 is still refused.
TEST(DirectPreferredRoutingPolicy, ATransportFailureStartsTheRecoveryCooldown) {
    RoutingPolicy policy;
    const auto stamp = policy.beginProbe(10);
    ASSERT_TRUE(policy.completeProbe(*stamp, RoutingPolicy::ProbeOutcome::transportFailed, 10));
    EXPECT_EQ(policy.nextEligibleAt, 310);
    EXPECT_EQ(policy.blockingReason(100), RoutingBlockReason::cooldown);
    EXPECT_EQ(policy.blockingReason(310), std::nullopt);
    EXPECT_EQ(policy.beginProbe(309.9), std::nullopt);
    EXPECT_TRUE(policy.beginProbe(310));
}

// The state expected after each probe outcome, checked at the completion time of 20.
struct RoutingPolicyOutcomeCase {
    RoutingPolicy::ProbeOutcome outcome;
    RoutingPolicy::Route route;
    double nextEligibleAt;
    bool authenticationBlocked;
    std::optional<RoutingBlockReason> blockingAt20;
};

// Each probe starts and completes at 20. Both kinds of failure give a cooldown of 20 + 300 = 320.
// An authentication failure blocks by flag and sets no cooldown. A cancelled probe only clears the
// active probe.
TEST(DirectPreferredRoutingPolicy, EachOutcomeChangesWhatTheTableSays) {
    const std::vector<RoutingPolicyOutcomeCase> cases{
        {RoutingPolicy::ProbeOutcome::passed, RoutingPolicy::Route::direct, 0, false,
         RoutingBlockReason::alreadyDirect},
        {RoutingPolicy::ProbeOutcome::transportFailed, RoutingPolicy::Route::google, 320, false,
         RoutingBlockReason::cooldown},
        {RoutingPolicy::ProbeOutcome::httpFailed, RoutingPolicy::Route::google, 320, false,
         RoutingBlockReason::cooldown},
        {RoutingPolicy::ProbeOutcome::authenticationFailed, RoutingPolicy::Route::google, 0, true,
         RoutingBlockReason::authUnavailable},
        {RoutingPolicy::ProbeOutcome::cancelled, RoutingPolicy::Route::google, 0, false, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(static_cast<int>(testCase.outcome));
        RoutingPolicy policy;
        const auto stamp = policy.beginProbe(20);
        ASSERT_TRUE(policy.completeProbe(*stamp, testCase.outcome, 20));
        EXPECT_EQ(policy.activeProbe, std::nullopt);
        EXPECT_EQ(policy.route, testCase.route);
        EXPECT_EQ(policy.nextEligibleAt, testCase.nextEligibleAt);
        EXPECT_EQ(policy.authenticationBlocked, testCase.authenticationBlocked);
        EXPECT_EQ(policy.blockingReason(20), testCase.blockingAt20);
        // A completion is not a reset and leaves the generation at 0.
        EXPECT_EQ(policy.generation, 0u);
    }
}

// The first stamp differs only in its attempt and is refused; the active probe survives. The real
// stamp then applies and clears the active probe, so replaying it is refused too.
TEST(DirectPreferredRoutingPolicy, AStampOfAnotherProbeIsNotApplied) {
    RoutingPolicy policy;
    const auto stamp = policy.beginProbe(0);
    EXPECT_FALSE(policy.completeProbe({stamp->generation, stamp->attempt + 1}, RoutingPolicy::ProbeOutcome::passed, 0));
    EXPECT_EQ(policy.activeProbe, stamp);
    EXPECT_TRUE(policy.completeProbe(*stamp, RoutingPolicy::ProbeOutcome::passed, 0));
    EXPECT_FALSE(policy.completeProbe(*stamp, RoutingPolicy::ProbeOutcome::transportFailed, 0));
    // The refused transport failure did not undo the promotion to direct.
    EXPECT_EQ(policy.route, RoutingPolicy::Route::direct);
}

// Once the block is set, demote, settling and its end leave it on. Only
// resetForAuthorization(true) clears it, together with the 300 s cooldown that demote(0) set, so
// time 0 is open again.
TEST(DirectPreferredRoutingPolicy, AnUnusableAuthorizationBlocksProbingUntilAUsableOneArrives) {
    RoutingPolicy policy;
    policy.resetForAuthorization(false);
    EXPECT_EQ(policy.blockingReason(1000), RoutingBlockReason::authUnavailable);
    EXPECT_EQ(policy.beginProbe(1000), std::nullopt);
    policy.demote(0);
    policy.beginSettling();
    policy.endSettling();
    EXPECT_EQ(policy.blockingReason(1000), RoutingBlockReason::authUnavailable);
    policy.resetForAuthorization(true);
    EXPECT_EQ(policy.blockingReason(0), std::nullopt);
}

// Every blocker is set at once, then each is removed in turn. This shows the order: alreadyDirect,
// networkSettling, authUnavailable, probeInFlight, cooldown.
TEST(DirectPreferredRoutingPolicy, BlockingReasonsComeInTheirOrder) {
    RoutingPolicy policy;
    policy.route = RoutingPolicy::Route::direct;
    policy.settling = true;
    policy.authenticationBlocked = true;
    policy.activeProbe = RoutingPolicy::Stamp{0, 1};
    policy.nextEligibleAt = 100;
    EXPECT_EQ(policy.blockingReason(0), RoutingBlockReason::alreadyDirect);
    policy.route = RoutingPolicy::Route::google;
    EXPECT_EQ(policy.blockingReason(0), RoutingBlockReason::networkSettling);
    policy.settling = false;
    EXPECT_EQ(policy.blockingReason(0), RoutingBlockReason::authUnavailable);
    policy.authenticationBlocked = false;
    EXPECT_EQ(policy.blockingReason(0), RoutingBlockReason::probeInFlight);
    policy.activeProbe.reset();
    EXPECT_EQ(policy.blockingReason(0), RoutingBlockReason::cooldown);
    // At 100 the cooldown set to 100 has ended, so nothing blocks.
    EXPECT_EQ(policy.blockingReason(100), std::nullopt);
}

// endSettling is needed before the next beginProbe, because settling blocks probing. Each loop
// adds one generation while the attempt keeps climbing, giving {0,1}, {1,2}, {2,3}.
TEST(DirectPreferredRoutingPolicy, AttemptsKeepCountingAcrossResetsSoStampsNeverRepeat) {
    RoutingPolicy policy;
    std::vector<RoutingPolicy::Stamp> stamps;
    for (int i = 0; i < 3; ++i) {
        stamps.push_back(*policy.beginProbe(0));
        policy.beginSettling();
        policy.endSettling();
    }
    EXPECT_EQ(stamps[0], (RoutingPolicy::Stamp{0, 1}));
    EXPECT_EQ(stamps[1], (RoutingPolicy::Stamp{1, 2}));
    EXPECT_EQ(stamps[2], (RoutingPolicy::Stamp{2, 3}));
    EXPECT_EQ(policy.generation, 3u);
}

} // namespace
