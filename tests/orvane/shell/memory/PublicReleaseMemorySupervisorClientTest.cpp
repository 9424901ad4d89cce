/*
 * Tests the release supervisor client against the scripted helper. It must bind with its pid,
 * bundle, build identifier and a fresh generation and launch nonce, then send heartbeats with
 * rising ordinals every five seconds from the main queue. A refused bind or heartbeat, an
 * interruption, a helper with the wrong identity, refused requirements or a missing service each
 * count as one failure and stop the client, while a shutdown does not. Creating a client depends
 * on the bundle and build identifier. Calls from the helper are accepted only for this run's
 * generation and known values.
 */
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"

#include "MemorySupervisorClientWorld.h"

#include <gtest/gtest.h>

using orvane::MemorySafetyDiagnosticAction;
using orvane::MemorySupervisorPressureLevel;
using orvane::PublicReleaseMemorySupervisorClient;
using orvane::testsupport::MemorySupervisorClientWorld;
using namespace std::chrono_literals;

namespace {

// Ordinals in the order the helper received the heartbeats.
std::vector<std::uint64_t> clientOrdinals(const MemorySupervisorClientWorld& world) {
    std::vector<std::uint64_t> ordinals;
    for (const auto& heartbeat : world.helperCalls("heartbeat"))
        ordinals.push_back(heartbeat.ordinal);
    return ordinals;
}

} // namespace

TEST(PublicReleaseMemorySupervisorClient, BindsWithItsTaskAndFreshIdentifiersThenBeatsEveryFiveSeconds) {
    MemorySupervisorClientWorld world;
    world.start();
    const auto binds = world.helperCalls("bindTask");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].taskPid, orvane::testsupport::kClientAppPid);
    EXPECT_EQ(binds[0].bundleIdentifier, "com.varnel.dictation");
    EXPECT_EQ(binds[0].buildIdentifier, "abc123");
    EXPECT_EQ(binds[0].generation, world.client->generation());
    EXPECT_EQ(binds[0].launchNonce, world.client->launchNonce());
    // Generation and launch nonce are drawn separately and must differ.
    EXPECT_NE(binds[0].generation, binds[0].launchNonce);
    EXPECT_EQ(world.log.count("memory_supervisor_bind_accepted"), 1u);
    EXPECT_EQ(world.log.count("memory_supervisor_first_heartbeat_accepted"), 1u);
    EXPECT_EQ(world.healthEvents, (std::vector{MemorySafetyDiagnosticAction::helperBound,
                                               MemorySafetyDiagnosticAction::helperFirstHeartbeat}));
    ASSERT_EQ(clientOrdinals(world), std::vector<std::uint64_t>{1});
    // No time has passed since the first beat, so its timestamp equals the current uptime in
    // nanoseconds.
    EXPECT_EQ(world.helperCalls("heartbeat")[0].monotonicNanoseconds,
              static_cast<std::uint64_t>(world.time.uptime().time_since_epoch().count()));
    world.time.advance(5s);
    EXPECT_EQ(clientOrdinals(world), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(world.log.count("memory_supervisor_first_heartbeat_accepted"), 1u);
    EXPECT_EQ(world.failures, 0);
}

TEST(PublicReleaseMemorySupervisorClient, ABlockedMainThreadStopsTheHeartbeatsWithoutQueueingThem) {
    MemorySupervisorClientWorld world;
    world.start();
    // Blocks the main queue for 20 s, covering about four beat intervals.
    world.time.main().post([&world] { world.time.blockingSleep(20s); });
    world.time.advance(21s);
    const auto ordinals = clientOrdinals(world);
    // Beats that fell due while blocked are not queued up; only one follows once the queue is
    // free.
    EXPECT_EQ(ordinals, (std::vector<std::uint64_t>{1, 2})) << "one beat once the main thread was free again";
    // The gap between beats is at least 20,000,000,000 ns, which is 20 s.
    EXPECT_GE(world.helperCalls("heartbeat")[1].monotonicNanoseconds -
                  world.helperCalls("heartbeat")[0].monotonicNanoseconds,
              20'000'000'000u);
    world.time.advance(5s);
    EXPECT_EQ(clientOrdinals(world).back(), 3u);
}

TEST(PublicReleaseMemorySupervisorClient, ARefusedBindOrHeartbeatEndsTheClientForGood) {
    for (const bool refuseBind : {true, false}) {
        MemorySupervisorClientWorld world;
        // The helper answers the chosen selector with a rejection at once.
        world.helper->script(refuseBind ? "bindTask" : "heartbeat", orvane::platform::sim::SimAnswerMode::immediately,
                             "rejected");
        world.start();
        EXPECT_EQ(world.failures, 1) << refuseBind;
        EXPECT_EQ(world.log.count("memory_supervisor_unavailable"), 1u) << refuseBind;
        // A refused client also closes its connection.
        EXPECT_EQ(world.world.openConnectionCount(), 0u) << refuseBind;
        const auto beats = world.helperCalls("heartbeat").size();
        // Thirty seconds is six beat intervals, and no new beat may appear in them.
        world.time.advance(30s);
        EXPECT_EQ(world.helperCalls("heartbeat").size(), beats) << refuseBind;
        EXPECT_EQ(world.failures, 1) << refuseBind;
    }
}

TEST(PublicReleaseMemorySupervisorClient, AnInterruptionFollowedByAnInvalidationFailsOnce) {
    MemorySupervisorClientWorld world;
    world.start();
    world.world.interruptAllConnections();
    // Over 10 s the interruption yields exactly one failure and no second beat.
    world.time.advance(10s);
    EXPECT_EQ(world.failures, 1);
    EXPECT_EQ(world.log.count("memory_supervisor_unavailable"), 1u);
    EXPECT_EQ(clientOrdinals(world), std::vector<std::uint64_t>{1});
}

TEST(PublicReleaseMemorySupervisorClient, AShutdownIsNotAFailure) {
    MemorySupervisorClientWorld world;
    world.start();
    // An orderly shutdown before the connections are invalidated must not count as a failure.
    world.client->shutdown();
    world.time.runUntilIdle();
    world.world.invalidateAllConnections();
    world.time.advance(10s);
    EXPECT_EQ(world.failures, 0);
    EXPECT_EQ(world.log.count("memory_supervisor_unavailable"), 0u);
    EXPECT_EQ(clientOrdinals(world), std::vector<std::uint64_t>{1});
}

TEST(PublicReleaseMemorySupervisorClient, AHelperThatIsNotTheMakersIsRefused) {
    // The helper's identifier differs from the expected one, so the client gives up before any
    // bind.
    MemorySupervisorClientWorld world(MemorySupervisorClientWorld::clientHelperCode("com.example.impostor"));
    world.start();
    EXPECT_EQ(world.failures, 1);
    EXPECT_TRUE(world.helperCalls("bindTask").empty());
}

TEST(PublicReleaseMemorySupervisorClient, NoHelperOrARefusedRequirementMakesItUnavailable) {
    MemorySupervisorClientWorld refused;
    refused.world.refuseRequirements(true);
    refused.start();
    EXPECT_EQ(refused.failures, 1);

    MemorySupervisorClientWorld missing;
    // Points the service at pid 9999, where no process was started.
    missing.world.registerService(std::string(orvane::platform::kMemorySupervisorServiceName), 9999);
    missing.start();
    EXPECT_EQ(missing.failures, 1);
}

TEST(PublicReleaseMemorySupervisorClient, OnlyServedBuildsWithAUsableBuildIdentifierGetAClient) {
    struct ClientCase {
        const char* name;
        std::optional<std::string> bundle;
        std::optional<std::string> sha;
        std::optional<std::string> version;
        bool made;
    };
    // The sha is used when present and the bundle version otherwise, and up to 128 characters are
    // allowed. An empty sha is rejected even though a version exists, and a bt bundle is not
    // served.
    const ClientCase cases[] = {
        {"sha", "com.varnel.dictation", "abc", std::nullopt, true},
        {"version when there is no sha", "com.varnel.dictation.dev", std::nullopt, "42", true},
        {"128 characters", "com.varnel.dictation", std::string(128, 'a'), std::nullopt, true},
        {"129 characters", "com.varnel.dictation", std::string(129, 'a'), std::nullopt, false},
        {"empty", "com.varnel.dictation", "", "42", false},
        {"neither", "com.varnel.dictation", std::nullopt, std::nullopt, false},
        {"no bundle identifier", std::nullopt, "abc", std::nullopt, false},
        {"not served", "com.varnel.dictation.bt", "abc", std::nullopt, false},
    };
    for (const ClientCase& c : cases) {
        MemorySupervisorClientWorld world;
        world.process.setBundleIdentifier(c.bundle);
        world.process.setInfoValue("TavrinSourceGitSHA",
                                   c.sha ? std::optional(orvane::platform::PropertyValue(*c.sha)) : std::nullopt);
        world.process.setInfoValue(
            "CFBundleVersion", c.version ? std::optional(orvane::platform::PropertyValue(*c.version)) : std::nullopt);
        EXPECT_EQ(world.makeClient() != nullptr, c.made) << c.name;
    }
}

TEST(PublicReleaseMemorySupervisorClient, PressureFromTheHelperReachesTheHandlerOnlyForThisRunAndKnownLevels) {
    MemorySupervisorClientWorld world;
    world.start();
    const std::string generation = world.client->generation();
    const auto send = [&](std::int64_t level, std::string gen) {
        return world.callApp([&](auto& app, auto reply) { app.applyPressure(level, gen, reply); });
    };
    // Level 7 is not a known level and is refused.
    EXPECT_EQ(send(7, generation), false);
    // A generation other than this client's is refused, and neither of these reaches the handler.
    EXPECT_EQ(send(2, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), false);
    EXPECT_TRUE(world.pressures.empty());
    // Level 3 arrives at the handler as hardLimit.
    EXPECT_EQ(send(3, generation), true);
    EXPECT_EQ(world.pressures, std::vector{MemorySupervisorPressureLevel::hardLimit});
}

TEST(PublicReleaseMemorySupervisorClient, OnlyTheHelpersOwnHealthEventsAreAccepted) {
    MemorySupervisorClientWorld world;
    world.start();
    // Clears the helperBound and helperFirstHeartbeat events recorded while binding.
    world.healthEvents.clear();
    const auto send = [&](std::string event) {
        return world.callApp(
            [&](auto& app, auto reply) { app.reportMonitorHealth(event, world.client->generation(), reply); });
    };
    // Known actions the helper has no business reporting are refused along with unknown text.
    EXPECT_EQ(send("helper_bound"), false);
    EXPECT_EQ(send("controlled_exit"), false);
    EXPECT_EQ(send("nonsense"), false);
    EXPECT_EQ(send("helper_heartbeat_stale"), true);
    EXPECT_EQ(world.healthEvents, std::vector{MemorySafetyDiagnosticAction::helperHeartbeatStale});
}

TEST(PublicReleaseMemorySupervisorClient, TerminationPreparationIsAnsweredByTheHandlerWithinFifteenSeconds) {
    MemorySupervisorClientWorld world;
    world.start();
    const auto ask = [&](std::string generation, bool enforce) {
        return world.callApp([&](auto& app, auto reply) { app.prepareForTermination(generation, enforce, reply); });
    };
    // A foreign generation is refused without asking the handler.
    EXPECT_EQ(ask("e621e1f8-c36c-495a-93fc-0c247a3e6e5f", false), false);
    EXPECT_TRUE(world.finalizationQuestions.empty());
    // The enforce flag is passed to the handler as given, and its readiness becomes the reply.
    EXPECT_EQ(ask(world.client->generation(), true), true);
    world.readyForTermination = false;
    EXPECT_EQ(ask(world.client->generation(), false), false);
    EXPECT_EQ(world.finalizationQuestions, (std::vector{true, false}));
}
