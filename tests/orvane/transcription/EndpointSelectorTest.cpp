/*
 * Tests EndpointSelector through a SelectorRig that wires it to a simulated network, path monitor
 * and clock, and records every announced active change, persistence call, diagnostic and log line.
 * A test builds the rig from candidates, optional authorization and canned probe replies, starts
 * it, and then drives path changes, transport reports and clock advances. It reads the selector's
 * state back through rig.run. The recorders accumulate across steps, so tests clear them after
 * setup when they assert exact counts.
 */
#include "orvane/transcription/EndpointSelector.h"

#include "platform/sim/SimPreferences.h"
#include "tests/orvane/transcription/SelectorTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::selectortest;
using namespace std::chrono_literals;
using SelectorChangeReason = EndpointSelector::ActiveChangeReason;
using SelectorStage = FriendFlowDiagnostic::Stage;
using SelectorOutcome = FriendFlowDiagnostic::Outcome;
using SelectorDiagnosticReason = FriendFlowDiagnostic::Reason;
using platform::sim::SimNetworkPathMonitorFactory;

namespace {

// A selector whose direct server passed its first probe and is active.
void promoteDirect(SelectorRig& rig) {
    // Answering the direct probe with a receipt makes the probe that start triggers pass, so the
    // selector promotes the direct server before start returns.
    rig.network.route("POST", kDirectProbeURL, receiptReply());
    rig.build();
    rig.start();
    ASSERT_EQ(rig.activeLabel(), "hetzner-direct");
    // Clearing all three recorders lets a caller's later exact-count assertions see only the
    // effects of its own steps, not the promotion.
    rig.changes.clear();
    rig.diagnostics.clear();
    rig.persistence.clear();
}

// An authorization snapshot without its second value leaves the selector on the proxy; dispatch
// later reports this as auth_unavailable.
TEST(EndpointSelector, StartsOnTheSafeDefaultAndAnnouncesItWhenAsked) {
    SelectorRig rig;
    rig.authorization = RoutingAuthorizationSnapshot{1, std::nullopt};
    rig.build();
    EXPECT_EQ(rig.activeLabel(), "cloud-run");
    EXPECT_FALSE(rig.run(rig.selector->isStarted()));
    // Passing true asks start to announce the initial choice as an initialResolve change; plain
    // start() in later tests announces only what changes afterwards.
    rig.start(true);
    EXPECT_TRUE(rig.run(rig.selector->isStarted()));
    ASSERT_FALSE(rig.changes.empty());
    EXPECT_EQ(rig.changes.front(), (ActiveChange{kProxyURL, "cloud-run", SelectorChangeReason::initialResolve}));
    EXPECT_TRUE(rig.log.contains("endpoint_selector_started"));
}

// Refusal happens at construction, so no selector ever exists without a candidate.
TEST(EndpointSelector, AnEmptyCandidateListIsRefused) {
    SelectorRig rig;
    EXPECT_THROW(rig.build(std::vector<EndpointCandidate>{}), EndpointSelectorConfigurationError);
}

// Neither candidate may be the safe default, so the lower priority number wins: "first" (3) beats
// "second" (5) even though it is listed later.
TEST(EndpointSelector, WithoutASafeDefaultItStartsOnTheFirstCandidateByPriority) {
    SelectorRig rig;
    EndpointCandidate second{"second", "https://b.test/v1/transcriptions", 5, false, std::nullopt};
    EndpointCandidate first{"first", "https://a.test/v1/transcriptions", 3, false, std::nullopt};
    rig.build({second, first});
    EXPECT_EQ(rig.activeLabel(), "first");
    EXPECT_EQ(rig.run(rig.selector->activeCandidate()), first);
}

// One passed probe yields exactly one backgroundPromotion change, plus a persistence write of the
// label and the version string of the two-candidate list.
TEST(EndpointSelector, APassedProbePromotesTheDirectServerPersistsAndAnnouncesIt) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply());
    rig.build();
    rig.start();
    EXPECT_EQ(rig.activeLabel(), "hetzner-direct");
    ASSERT_EQ(rig.changes.size(), 1u);
    EXPECT_EQ(rig.changes[0], (ActiveChange{kDirectURL, "hetzner-direct", SelectorChangeReason::backgroundPromotion}));
    ASSERT_FALSE(rig.persistence.empty());
    EXPECT_EQ(rig.persistence.back(),
              "write hetzner-direct " + EndpointCandidate::candidateListVersion({directCandidate(), proxyCandidate()}));
    // The dispatch snapshot carries the probe that caused the promotion; the switch diagnostic's
    // operationID equals that probeID, which ties the two records together.
    const auto route = rig.dispatch();
    EXPECT_TRUE(route.isDirect);
    EXPECT_EQ(route.url, kDirectURL);
    EXPECT_EQ(route.label, "hetzner-direct");
    EXPECT_EQ(route.routingSnapshot.dispatchReason, "already_direct");
    EXPECT_EQ(route.routingSnapshot.probeOutcome, "succeeded");
    EXPECT_EQ(route.routingSnapshot.probeApplied, true);
    const auto switches = rig.diagnosticsOf(SelectorStage::recognitionRouteSwitch);
    ASSERT_FALSE(switches.empty());
    EXPECT_EQ(switches.back().route, FriendFlowDiagnostic::Route::hetznerDirect);
    EXPECT_EQ(switches.back().reason, SelectorDiagnosticReason::probePassed);
    EXPECT_EQ(switches.back().operationID, route.routingSnapshot.probeID);
}

// The failure is reported with the dispatched route's own generation, so the report is current and
// takes effect.
TEST(EndpointSelector, ATransportFailureOnTheDirectRouteFallsBackAndForgetsThePromotion) {
    SelectorRig rig;
    promoteDirect(rig);
    const auto route = rig.dispatch();
    rig.run(rig.selector->reportTransportResult(SelectorChangeReason::transportError, route.generation));
    EXPECT_EQ(rig.activeLabel(), "cloud-run");
    // Demotion clears the persisted last-good label, so a restart does not come back on the failed
    // route.
    EXPECT_EQ(rig.persistence, std::vector<std::string>{"forget"});
    ASSERT_EQ(rig.changes.size(), 1u);
    EXPECT_EQ(rig.changes[0], (ActiveChange{kProxyURL, "cloud-run", SelectorChangeReason::transportError}));
    const auto switches = rig.diagnosticsOf(SelectorStage::recognitionRouteSwitch);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].outcome, SelectorOutcome::succeeded);
    EXPECT_EQ(switches[0].reason, SelectorDiagnosticReason::directTransportFailed);
    // The policy generation moves on by one, and the clock still at 0 gives a 300 s cooldown;
    // dispatch names "cooldown" until then.
    const auto policy = rig.policy();
    EXPECT_EQ(policy.generation, route.generation + 1);
    EXPECT_EQ(policy.route, DirectPreferredRoutingPolicy::Route::google);
    EXPECT_DOUBLE_EQ(policy.nextEligibleAt, 300);
    EXPECT_EQ(rig.dispatch().routingSnapshot.dispatchReason, "cooldown");
}

TEST(EndpointSelector, AReportAboutAnOlderGenerationChangesNothing) {
    SelectorRig rig;
    promoteDirect(rig);
    // One below the current generation stands for a route dispatched before the last policy
    // change; such a report must leave policy, endpoint, announcements and persistence untouched.
    const auto stale = rig.dispatch().generation - 1;
    const auto before = rig.policy();
    rig.run(rig.selector->reportTransportResult(SelectorChangeReason::transportError, stale));
    EXPECT_EQ(rig.policy(), before);
    EXPECT_EQ(rig.activeLabel(), "hetzner-direct");
    EXPECT_TRUE(rig.changes.empty());
    EXPECT_TRUE(rig.persistence.empty());
}

// A report with no generation is still applied: on the safe default it bumps the generation and
// starts a cooldown, but announces nothing because the endpoint does not move.
TEST(EndpointSelector, AReportWithoutGenerationOnTheSafeDefaultDemotesQuietly) {
    SelectorRig rig;
    rig.authorization = RoutingAuthorizationSnapshot{1, std::nullopt};
    rig.build();
    rig.start();
    rig.changes.clear();
    rig.diagnostics.clear();
    rig.persistence.clear();
    const auto before = rig.policy();
    // Advancing 10 s first shows the cooldown runs from the report time: 10 s + 300 s = 310.
    rig.advance(10s);
    rig.run(rig.selector->reportTransportResult(SelectorChangeReason::transportError, std::nullopt));
    const auto after = rig.policy();
    EXPECT_EQ(after.generation, before.generation + 1);
    EXPECT_DOUBLE_EQ(after.nextEligibleAt, 310);
    EXPECT_TRUE(rig.changes.empty());
    EXPECT_EQ(rig.persistence, std::vector<std::string>{"forget"});
    const auto switches = rig.diagnosticsOf(SelectorStage::recognitionRouteSwitch);
    ASSERT_EQ(switches.size(), 1u);
    // The switch diagnostic is recorded as skipped, since no switch happened.
    EXPECT_EQ(switches[0].outcome, SelectorOutcome::skipped);
}

// A path whose signature matches the baseline counts as no change: networkGeneration stays 0 and
// no settling starts.
TEST(EndpointSelector, TheFirstPathIsOnlyTheBaselineAndTheSameSignatureChangesNothing) {
    SelectorRig rig;
    rig.authorization = RoutingAuthorizationSnapshot{1, std::nullopt};
    rig.build();
    rig.start();
    rig.changes.clear();
    rig.paths->setPath(SimNetworkPathMonitorFactory::wifi());
    rig.time.runUntilIdle();
    const auto snapshot = rig.run(rig.selector->routingTelemetrySnapshot());
    EXPECT_EQ(snapshot.networkGeneration, 0u);
    EXPECT_EQ(snapshot.pathKind, "wifi");
    EXPECT_EQ(snapshot.pathSatisfied, true);
    EXPECT_TRUE(rig.changes.empty());
    EXPECT_FALSE(rig.policy().settling);
}

// A different signature bumps networkGeneration to 1 and announces networkPathChange even though
// the proxy stays active, so listeners can rebuild connections.
TEST(EndpointSelector, ANewPathSettlesFallsBackAndAnnouncesEvenOnTheSameEndpoint) {
    SelectorRig rig;
    rig.authorization = RoutingAuthorizationSnapshot{1, std::nullopt};
    rig.build();
    rig.start();
    rig.changes.clear();
    rig.diagnostics.clear();
    rig.paths->setPath(SimNetworkPathMonitorFactory::wired());
    rig.time.runUntilIdle();
    ASSERT_EQ(rig.changes.size(), 1u);
    EXPECT_EQ(rig.changes[0], (ActiveChange{kProxyURL, "cloud-run", SelectorChangeReason::networkPathChange}));
    const auto switches = rig.diagnosticsOf(SelectorStage::recognitionRouteSwitch);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].outcome, SelectorOutcome::skipped);
    EXPECT_EQ(switches[0].reason, SelectorDiagnosticReason::networkChanged);
    const auto snapshot = rig.run(rig.selector->routingTelemetrySnapshot());
    EXPECT_EQ(snapshot.networkGeneration, 1u);
    EXPECT_EQ(snapshot.pathKind, "wired");
    // While the new path settles, dispatch gives network_settling as its reason.
    EXPECT_EQ(snapshot.dispatchReason, "network_settling");
}

// A path change drops the direct route at once; the re-probe waits for the 1500 ms settling delay,
// checked at 1499 ms and then at 1500 ms.
TEST(EndpointSelector, ANetworkChangeLeavesTheDirectRouteAtOnceAndProbesAgainOnceSettled) {
    SelectorRig rig;
    promoteDirect(rig);
    const auto probesBefore = rig.probeRequests();
    rig.paths->setPath(SimNetworkPathMonitorFactory::wired());
    rig.time.runUntilIdle();
    EXPECT_EQ(rig.activeLabel(), "cloud-run");
    ASSERT_EQ(rig.changes.size(), 1u);
    EXPECT_EQ(rig.changes[0].reason, SelectorChangeReason::networkPathChange);
    rig.advance(1499ms);
    EXPECT_EQ(rig.probeRequests(), probesBefore);
    rig.advance(1ms);
    EXPECT_EQ(rig.probeRequests(), probesBefore + 1);
    EXPECT_EQ(rig.activeLabel(), "hetzner-direct");
}

// The second change restarts the settling delay, so the single probe fires 1500 ms after the
// second change (2500 ms after the first), and no further probe follows in the next 10 s.
TEST(EndpointSelector, TwoChangesASecondApartProbeOnceAfterTheSecondSettles) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply());
    rig.build();
    rig.start();
    rig.changes.clear();
    const auto probesBefore = rig.probeRequests();
    rig.paths->setPath(SimNetworkPathMonitorFactory::wired());
    rig.time.runUntilIdle();
    rig.advance(1s);
    rig.paths->setPath(SimNetworkPathMonitorFactory::wifi("192.168.7.1"));
    rig.time.runUntilIdle();
    EXPECT_EQ(rig.changes.size(), 2u);
    rig.advance(1499ms);
    EXPECT_EQ(rig.probeRequests(), probesBefore);
    rig.advance(1ms);
    EXPECT_EQ(rig.probeRequests(), probesBefore + 1);
    rig.advance(10s);
    EXPECT_EQ(rig.probeRequests(), probesBefore + 1);
}

// Stop cancels the settling timer set up by the wired path, so no probe is sent even 5 s later.
TEST(EndpointSelector, StopCancelsAWaitingDebounceAndIgnoresLaterRefreshes) {
    SelectorRig rig;
    rig.network.route("POST", kDirectProbeURL, receiptReply());
    rig.build();
    rig.start();
    const auto probesBefore = rig.probeRequests();
    rig.paths->setPath(SimNetworkPathMonitorFactory::wired());
    rig.time.runUntilIdle();
    rig.run(rig.selector->stop());
    rig.advance(5s);
    EXPECT_EQ(rig.probeRequests(), probesBefore);
    // After stop, refresh asks for no authorization, so the new snapshot never reaches the policy
    // and it stays authenticationBlocked.
    const auto requests = rig.authorizationRequests;
    rig.authorization = RoutingAuthorizationSnapshot{2, "other"};
    rig.run(rig.selector->refreshRoutingAuthorization());
    EXPECT_EQ(rig.authorizationRequests, requests);
    EXPECT_FALSE(rig.run(rig.selector->isStarted()));
    EXPECT_TRUE(rig.policy().authenticationBlocked);
    // The active endpoint and the history survive the stop.
    EXPECT_EQ(rig.activeLabel(), "cloud-run");
    // The one history entry for the direct server is the probe that start sent.
    EXPECT_EQ(rig.run(rig.selector->probeHistory()).at("hetzner-direct").size(), 1u);
}

// Setting the already active label is not deduplicated: each call announces, persists, records a
// switch diagnostic and logs again.
TEST(EndpointSelector, SetActiveRepeatsEverythingForTheSameLabelAndIgnoresUnknownOnes) {
    SelectorRig rig;
    rig.build();
    rig.run(rig.selector->setActive("cloud-run", SelectorChangeReason::backgroundPromotion, std::nullopt));
    rig.run(rig.selector->setActive("cloud-run", SelectorChangeReason::backgroundPromotion, std::nullopt));
    EXPECT_EQ(rig.changes.size(), 2u);
    EXPECT_EQ(rig.persistence.size(), 2u);
    EXPECT_EQ(rig.diagnosticsOf(SelectorStage::recognitionRouteSwitch).size(), 2u);
    EXPECT_EQ(rig.log.count("pipeline_endpoint_selected"), 2u);
    // An unknown label leaves every recorder and the active endpoint as they were.
    rig.run(rig.selector->setActive("nowhere", SelectorChangeReason::backgroundPromotion, std::nullopt));
    EXPECT_EQ(rig.changes.size(), 2u);
    EXPECT_EQ(rig.persistence.size(), 2u);
    EXPECT_EQ(rig.activeLabel(), "cloud-run");
}

// The managed fallback exists only when the proxy candidate may be the safe default and its label
// is exactly "cloud-run"; the match is case-sensitive.
TEST(EndpointSelector, TheManagedFallbackIsTheCloudRunCandidateThatMayBeTheSafeDefault) {
    struct FallbackCase {
        std::vector<EndpointCandidate> candidates;
        std::optional<std::string> expected;
    };
    EndpointCandidate noSafeProxy = proxyCandidate();
    noSafeProxy.canBeSafeDefault = false;
    EndpointCandidate capitalised = proxyCandidate();
    capitalised.label = "Cloud-Run";
    const std::vector<FallbackCase> cases{
        {{directCandidate(), proxyCandidate()}, kProxyURL},
        {{directCandidate(), noSafeProxy}, std::nullopt},
        {{directCandidate(), capitalised}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SelectorRig rig;
        rig.build(testCase.candidates);
        EXPECT_EQ(rig.run(rig.selector->managedFallbackURL()), testCase.expected);
    }
}

// A delivery's second address is never its route's own: a delivery sent to the proxy (the direct endpoint demoted
// after a failure) tries the direct endpoint when the proxy does not take the dictation.
TEST(EndpointSelector, ADeliveryFallsBackToTheProxyOrFromTheProxyToTheDirectEndpoint) {
    using Fallback = EndpointSelector::DeliveryFallback;
    // Each case names the route a delivery used and the fallback expected for it, or none.
    struct DeliveryFallbackCase {
        const char* name;
        std::vector<EndpointCandidate> candidates;
        std::string routeURL;
        std::optional<Fallback> expected;
    };
    EndpointCandidate noSafeProxy = proxyCandidate();
    noSafeProxy.canBeSafeDefault = false;
    // With only one candidate, or a proxy that may not be the safe default, there is no second
    // address; the trailing flag differs between the two directions.
    const std::vector<DeliveryFallbackCase> cases{
        {"direct route", {directCandidate(), proxyCandidate()}, kDirectURL, Fallback{kProxyURL, "cloud-run", true}},
        {"proxy route",
         {directCandidate(), proxyCandidate()},
         kProxyURL,
         Fallback{kDirectURL, "hetzner-direct", false}},
        {"proxy alone", {proxyCandidate()}, kProxyURL, std::nullopt},
        {"direct alone", {directCandidate()}, kDirectURL, std::nullopt},
        {"no safe proxy", {directCandidate(), noSafeProxy}, kDirectURL, std::nullopt},
    };
    for (const auto& testCase : cases) {
        // SCOPED_TRACE adds the case name to every failure inside the loop.
        SCOPED_TRACE(testCase.name);
        SelectorRig rig;
        rig.build(testCase.candidates);
        EXPECT_EQ(rig.run(rig.selector->deliveryFallback(testCase.routeURL)), testCase.expected);
    }
}

// Probe age counts from the passed probe: 0 right after promotion, 1500 after 1500 ms.
TEST(EndpointSelector, ProbeAgeIsClampedAndTheRevisionFlagFollowsThePolicy) {
    SelectorRig rig;
    promoteDirect(rig);
    auto snapshot = rig.run(rig.selector->routingTelemetrySnapshot());
    EXPECT_EQ(snapshot.probeAgeMS, 0);
    EXPECT_EQ(snapshot.probeCurrentRevision, true);
    rig.advance(1500ms);
    snapshot = rig.run(rig.selector->routingTelemetrySnapshot());
    EXPECT_EQ(snapshot.probeAgeMS, 1500);
    // Demotion makes the probe stale for the current policy revision, so the flag turns false
    // while the age keeps counting.
    rig.run(rig.selector->reportTransportResult(SelectorChangeReason::transportError, std::nullopt));
    snapshot = rig.run(rig.selector->routingTelemetrySnapshot());
    EXPECT_EQ(snapshot.probeCurrentRevision, false);
    // After a week the age is no longer reported, while the probe's ID still is.
    rig.advance(std::chrono::hours(24 * 7));
    snapshot = rig.run(rig.selector->routingTelemetrySnapshot());
    EXPECT_EQ(snapshot.probeAgeMS, std::nullopt);
    EXPECT_TRUE(snapshot.probeID.has_value());
}

TEST(EndpointSelector, ARefreshWithUnchangedAuthorizationRunsNoRoutingPass) {
    SelectorRig rig;
    // A 503 probe reply keeps the proxy active, so only authorization refreshes drive routing in
    // this test.
    rig.network.route("POST", kDirectProbeURL, receiptReply(0ms, 503));
    rig.build();
    rig.run(rig.selector->refreshRoutingAuthorization()); // not started yet: nothing is asked, nothing runs
    EXPECT_EQ(rig.authorizationRequests, 0);
    EXPECT_TRUE(rig.diagnostics.empty());
    rig.start();
    const auto diagnosticsBefore = rig.diagnostics.size();
    const auto requestsBefore = rig.authorizationRequests;
    // A refresh after start fetches authorization once, but an unchanged generation adds no
    // diagnostics.
    rig.run(rig.selector->refreshRoutingAuthorization());
    EXPECT_EQ(rig.authorizationRequests, requestsBefore + 1);
    EXPECT_EQ(rig.diagnostics.size(), diagnosticsBefore);
    // Raising the generation to 2 makes the next refresh run a routing pass that adds diagnostics.
    rig.authorization->generation = 2;
    rig.run(rig.selector->refreshRoutingAuthorization());
    EXPECT_GT(rig.diagnostics.size(), diagnosticsBefore);
    EXPECT_EQ(rig.diagnosticsOf(SelectorStage::recognitionRouteDecision).front().reason,
              SelectorDiagnosticReason::initialResolve);
}

TEST(EndpointSelector, ADispatchRecordsItsRouteAndRequest) {
    SelectorRig rig;
    rig.authorization = RoutingAuthorizationSnapshot{1, std::nullopt};
    rig.build();
    rig.start();
    rig.diagnostics.clear();
    // Setting one byte makes the request ID distinct from a default UUID, so the check below shows
    // it is copied through.
    platform::Uuid request;
    request.bytes[0] = 0xAB;
    const auto route = rig.run(rig.selector->dispatchRoute(request));
    EXPECT_FALSE(route.isDirect);
    EXPECT_EQ(route.url, kProxyURL);
    EXPECT_EQ(route.routingSnapshot.dispatchReason, "auth_unavailable");
    EXPECT_EQ(route.routingSnapshot.selectorID, rig.selector->diagnosticSelectorID());
    // A dispatch adds exactly one pending diagnostic, whose request and operation IDs are both the
    // request and whose revision is the route's generation.
    ASSERT_EQ(rig.diagnostics.size(), 1u);
    const auto& diagnostic = rig.diagnostics[0];
    EXPECT_EQ(diagnostic.stage, SelectorStage::recognitionRouteDispatch);
    EXPECT_EQ(diagnostic.outcome, SelectorOutcome::pending);
    EXPECT_EQ(diagnostic.route, FriendFlowDiagnostic::Route::cloudRun);
    EXPECT_EQ(diagnostic.reason, SelectorDiagnosticReason::authUnavailable);
    EXPECT_EQ(diagnostic.requestID, request);
    EXPECT_EQ(diagnostic.operationID, request);
    EXPECT_EQ(diagnostic.revision, route.generation);
}

// Each reason round-trips through its raw string.
TEST(EndpointSelector, ActiveChangeReasonsHaveTheirRawStrings) {
    for (const auto& [reason, raw] : std::vector<std::pair<SelectorChangeReason, std::string>>{
             {SelectorChangeReason::initialResolve, "init"},
             {SelectorChangeReason::backgroundPromotion, "bg_promote"},
             {SelectorChangeReason::transportError, "transport_error"},
             {SelectorChangeReason::networkPathChange, "nw_change"},
             {SelectorChangeReason::persistedRestoreFailed, "persisted_invalid"}}) {
        EXPECT_EQ(rawValue(reason), raw);
        EXPECT_EQ(activeChangeReasonFromRaw(raw), reason);
    }
    // Parsing is case-sensitive: "INIT" is not "init".
    EXPECT_EQ(activeChangeReasonFromRaw("INIT"), std::nullopt);
}

// Signatures ignore gateway order but tell apart path kinds and gateway addresses.
TEST(EndpointSelector, PathSignaturesTellPathsApartAndIgnoreOrder) {
    auto path = SimNetworkPathMonitorFactory::wifi();
    path.gateways = {"b", "a"};
    auto reordered = path;
    reordered.gateways = {"a", "b"};
    EXPECT_EQ(EndpointSelector::pathSignature(path), EndpointSelector::pathSignature(reordered));
    EXPECT_NE(EndpointSelector::pathSignature(path),
              EndpointSelector::pathSignature(SimNetworkPathMonitorFactory::wired()));
    EXPECT_NE(EndpointSelector::pathSignature(SimNetworkPathMonitorFactory::wifi("10.0.0.1")),
              EndpointSelector::pathSignature(SimNetworkPathMonitorFactory::wifi("10.0.0.2")));
    EXPECT_EQ(EndpointSelector::pathKind(SimNetworkPathMonitorFactory::cellular()), "cellular");
    // An offline path has the kind "other".
    EXPECT_EQ(EndpointSelector::pathKind(SimNetworkPathMonitorFactory::offline()), "other");
}

// Keys are the channel prefix followed by "EndpointSelector." and the field name.
TEST(EndpointSelector, PersistenceInTheChannelDefaultsUsesThePrefixedKeys) {
    auto defaults = std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    platform::sim::SimLog log;
    auto persistence =
        EndpointSelector::Persistence::channelDefaults(defaults, "Orvane.v2.dev", platform::Logger(log, "t", "cloud"));
    persistence.write("hetzner-direct", "v1");
    EXPECT_EQ(defaults->string("Orvane.v2.dev.EndpointSelector.lastGoodLabel"), "hetzner-direct");
    EXPECT_EQ(defaults->string("Orvane.v2.dev.EndpointSelector.lastGoodListVersion"), "v1");
    EXPECT_EQ(persistence.read(),
              (std::pair<std::optional<std::string>, std::optional<std::string>>{"hetzner-direct", "v1"}));
    // Forget removes both keys rather than blanking them.
    persistence.forget();
    EXPECT_FALSE(defaults->hasObject("Orvane.v2.dev.EndpointSelector.lastGoodLabel"));
    EXPECT_FALSE(defaults->hasObject("Orvane.v2.dev.EndpointSelector.lastGoodListVersion"));
    // With writes failing, write logs endpoint_selector_persist_failed and returns normally.
    defaults->setWritesFail(true);
    persistence.write("cloud-run", "v2");
    EXPECT_TRUE(log.contains("endpoint_selector_persist_failed"));
}

} // namespace
