/*
 * Covers how SupervisorSession handles bind and heartbeat messages and its sampling tick every 5
 * s, all driven through SupervisorTestWorld. A bind must match the peer's identity and carry fresh
 * identifiers and the peer's own task. The first bind that succeeds fixes these for the session,
 * and a rejected one leaves the connection open. Heartbeats then need strictly increasing ordinals
 * at strictly later times, and a gap of more than 15 s is reported once as stale, followed by a
 * single recovery report. Footprint samples drive a state machine whose pressure levels, grace
 * period and containment are read back through pressures(), graceRunning() and
 * finalizationRequests().
 */
#include "brannoch/supervisor/SupervisorSession.h"

#include "SupervisorTestWorld.h"

#include <gtest/gtest.h>

using brannoch::testing::applicationCode;
using brannoch::testing::kApplicationPid;
using brannoch::testing::kWorldGiB;
using brannoch::testing::SupervisorTestWorld;
using namespace std::chrono_literals;

namespace {

using SessionStrings = std::vector<std::string>;

// Levels as sent: critical 2, hard limit 3.
const std::vector<std::int64_t> kSessionCriticalThenHard{2, 3};

// Three ticks at 2 GiB (hard on a 16 GiB machine): critical, then the limit and the grace.
void reachHardLimit(SupervisorTestWorld& world) {
    world.time().advance(15s);
}

} // namespace

TEST(SupervisorSession, ABindMustNameThePeerAndFreshIdentifiersAndCarryThePeersTask) {
    struct BindCase {
        const char* name;
        brannoch::testing::SupervisorBindOverrides overrides;
    };
    const BindCase cases[] = {
        {"upper-case generation", {.generation = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}},
        {"launch nonce not a UUID", {.launchNonce = "nonce"}},
        {"another bundle identifier", {.bundleIdentifier = "com.varnel.dictation.dev"}},
        {"a build other than the signed one", {.buildIdentifier = "feedface"}},
        {"no task", {.withoutTask = true}},
        {"the task of another process", {.taskOf = 5000}},
    };
    for (const BindCase& c : cases) {
        SupervisorTestWorld world;
        // Process 5000 runs the application's executable, so the "task of another process" case
        // can hand over a real, plausible task.
        world.world().startProcess({.pid = 5000, .executable = brannoch::testing::kApplicationExecutable});
        world.connect();
        EXPECT_EQ(world.bind(c.overrides), "rejected") << c.name;
        EXPECT_FALSE(world.listener().session()->isBound()) << c.name;
        EXPECT_EQ(world.bind(), "ready") << c.name << ": a rejected bind leaves the connection open";
    }
}

TEST(SupervisorSession, TheFirstSuccessfulBindIsFinal) {
    SupervisorTestWorld world;
    world.connect();
    EXPECT_EQ(world.bind(), "ready");
    // A second bind is rejected even with a new valid nonce.
    EXPECT_EQ(world.bind({.launchNonce = "0b1e3c5a-1111-4222-8333-944455556666"}), "rejected");
    EXPECT_EQ(world.heartbeat(1), "accepted") << "the first bind's identifiers still hold";
}

TEST(SupervisorSession, AMachineWhoseMemoryCannotBeReadIsNotSupervised) {
    SupervisorTestWorld world;
    // A physical memory of 0 is taken as unreadable and makes the bind fail.
    world.systemState().setPhysicalMemory(0);
    world.connect();
    EXPECT_EQ(world.bind(), "rejected");
}

TEST(SupervisorSession, HeartbeatsMustFollowInOrderAndCarryTheBoundIdentifiers) {
    SupervisorTestWorld world;
    world.connect();
    EXPECT_EQ(world.heartbeat(1), "rejected") << "before the bind";
    ASSERT_EQ(world.bind(), "ready");
    world.time().advance(1ms);
    // The wrong nonce is rejected, yet it still uses up ordinal 1, as the next heartbeat shows.
    EXPECT_EQ(world.heartbeat(1, "2f1c0b7e-8d3a-4e55-9a41-000000000000"), "rejected");
    world.time().advance(1ms);
    EXPECT_EQ(world.heartbeat(2), "accepted") << "the wrong nonce still used up ordinal 1";
    EXPECT_EQ(world.heartbeat(3), "rejected") << "same time as ordinal 2";
    world.time().advance(1ms);
    EXPECT_EQ(world.heartbeat(3), "accepted");
}

TEST(SupervisorSession, StaleHeartbeatsAreReportedOnceAndTheirRecoveryOnce) {
    SupervisorTestWorld world;
    world.connect();
    ASSERT_EQ(world.bind(), "ready");
    std::uint64_t ordinal = 0;
    // Heartbeats arrive at 0, 5 and 10 s; the clock ends at 15 s.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(world.heartbeat(++ordinal), "accepted");
        world.time().advance(5s);
    }
    EXPECT_EQ(world.health(), SessionStrings{});
    world.time().advance(10s); // the tick at 25 s is exactly 15 s after the last heartbeat at 10 s: still fresh
    EXPECT_EQ(world.health(), SessionStrings{});
    // At 30 s the last heartbeat is 20 s old, more than 15 s, so the session is stale.
    world.time().advance(5s);
    EXPECT_EQ(world.health(), SessionStrings{"helper_heartbeat_stale"});
    world.time().advance(10s);
    EXPECT_EQ(world.health(), SessionStrings{"helper_heartbeat_stale"}) << "reported once";
    EXPECT_EQ(world.heartbeat(++ordinal), "accepted");
    world.time().advance(5s);
    // The recovery is reported at the first tick after the new heartbeat.
    EXPECT_EQ(world.health(), (SessionStrings{"helper_heartbeat_stale", "helper_heartbeat_recovered"}));
}

TEST(SupervisorSession, WithoutAnyHeartbeatStalenessCountsFromTheBind) {
    SupervisorTestWorld world;
    world.connect();
    ASSERT_EQ(world.bind(), "ready");
    // The bind counts as the last sign of life: fresh at 15 s, stale at the tick at 20 s.
    world.time().advance(15s);
    EXPECT_EQ(world.health(), SessionStrings{});
    world.time().advance(5s);
    EXPECT_EQ(world.health(), SessionStrings{"helper_heartbeat_stale"});
}

TEST(SupervisorSession, ThreeFailedSamplesInARowMarkTheSamplerDegradedOnce) {
    SupervisorTestWorld world;
    world.bindWithFootprint(100ull << 20);
    // Making the footprint unreadable makes every sample from now on fail.
    world.world().setFootprint(kApplicationPid, std::nullopt);
    const auto degradedReports = [&world] {
        const auto health = world.health();
        return std::count(health.begin(), health.end(), "helper_sampler_degraded");
    };
    // The failed samples at 5 and 10 s are only two.
    world.time().advance(10s);
    EXPECT_EQ(degradedReports(), 0);
    // The third failure in a row, at 15 s, reports degraded once.
    world.time().advance(5s);
    EXPECT_EQ(degradedReports(), 1);
    world.time().advance(10s);
    EXPECT_EQ(degradedReports(), 1) << "further failures report nothing";
    world.world().setFootprint(kApplicationPid, 100ull << 20);
    world.time().advance(5s);
    // A single successful sample reports recovery.
    EXPECT_EQ(world.health().back(), "helper_sampler_recovered");
}

TEST(SupervisorSession, ThreeHardSamplesPushCriticalThenTheLimitAndAMeasuredRecoveryResetsQuietly) {
    SupervisorTestWorld world;
    world.bindWithFootprint(2 * kWorldGiB);
    reachHardLimit(world);
    EXPECT_EQ(world.pressures(), kSessionCriticalThenHard);
    EXPECT_TRUE(world.listener().session()->graceRunning());
    world.world().setFootprint(kApplicationPid, 939'524'096); // exactly the recovery threshold counts as low
    // The low samples come at the ticks at 20, 25 and 30 s and lead to the measured-recovery
    // reset.
    world.time().advance(15s);
    const auto health = world.health();
    EXPECT_EQ(std::count(health.begin(), health.end(), "helper_measured_recovery"), 1);
    // The first low sample leaves the hard limit (critical); the reset itself sends nothing.
    EXPECT_EQ(world.pressures(), (std::vector<std::int64_t>{2, 3, 2}));
    EXPECT_FALSE(world.listener().session()->graceRunning());
    EXPECT_FALSE(world.listener().session()->stateMachine()->containmentRequested());
    EXPECT_EQ(world.finalizationRequests(), std::vector<bool>{});
    world.time().advance(5s);
    EXPECT_EQ(world.pressures(), (std::vector<std::int64_t>{2, 3, 2, 2})) << "the fresh state machine starts at normal";
}

TEST(SupervisorSession, AHighSampleThirtySecondsIntoTheGraceBeginsContainment) {
    SupervisorTestWorld world;
    world.bindWithFootprint(2 * kWorldGiB);
    reachHardLimit(world); // the grace starts with the tick at 15 s
    // At 40 s only 25 s of grace have passed, so no request has been made yet.
    world.time().advance(25s);
    EXPECT_EQ(world.finalizationRequests(), std::vector<bool>{});
    // The high sample at 45 s comes 30 s into the grace period and starts containment with the
    // first request.
    world.time().advance(5s); // 45 s
    EXPECT_EQ(world.finalizationRequests(), std::vector<bool>{false});
    EXPECT_TRUE(world.listener().session()->containmentStarted());
}

TEST(SupervisorSession, LosingTheConnectionBeforeContainmentEndsTheHelperWithStatusZero) {
    SupervisorTestWorld world;
    auto connection = world.connect();
    ASSERT_EQ(world.bind(), "ready");
    connection->invalidate();
    world.time().runUntilIdle();
    EXPECT_EQ(world.exitStatus(), 0);
}

TEST(SupervisorSession, LosingTheConnectionDuringContainmentChangesNothing) {
    SupervisorTestWorld world;
    world.answerFinalizationAtOnce(true);
    world.bindWithFootprint(2 * kWorldGiB);
    world.time().advance(45s);
    ASSERT_TRUE(world.listener().session()->containmentStarted());
    // Every connection is cut after the yes, while containment is under way.
    world.world().interruptAllConnections();
    world.time().advance(1s);
    // The helper keeps running instead of exiting as it would before containment.
    EXPECT_EQ(world.exitStatus(), std::nullopt);
    world.time().advance(2s);
    EXPECT_EQ(world.world().process(kApplicationPid)->terminationSignals, 1) << "the agreed termination goes on";
}

TEST(SupervisorSession, AnApplicationThatExitedEndsTheHelperWithStatusOne) {
    SupervisorTestWorld world;
    world.bindWithFootprint(100ull << 20);
    // The application is marked dead, and the next tick at 5 s ends the helper with 1.
    world.world().changeProcess(kApplicationPid, [](auto& process) { process.alive = false; });
    world.time().advance(5s);
    EXPECT_EQ(world.exitStatus(), 1);
}

TEST(SupervisorSession, AnApplicationReplacedOnDiskEndsTheHelperWithStatusZero) {
    SupervisorTestWorld world;
    world.bindWithFootprint(100ull << 20);
    // New code installed on disk is noticed at the next tick, which ends the helper with 0.
    world.world().installCode(applicationCode("com.varnel.dictation", 0xcd));
    world.time().advance(5s);
    EXPECT_EQ(world.exitStatus(), 0);
}
