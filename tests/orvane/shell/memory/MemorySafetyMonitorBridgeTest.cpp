/*
 * Tests the bridge that coalesces monitor samples within a generation. The first sample asks for a
 * delivery, and later ones merge into the pending delivery until it is taken and finished.
 * Footprints merge to their peak, but a failed measurement wins over any value. Pressure levels
 * merge by order, and an untaken delivery reports liveness once. A new generation drops earlier
 * samples but keeps the system level. The last argument of recordSample and advanceGeneration is a
 * time.
 */
#include "orvane/shell/memory/MemorySafetyMonitorBridge.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Outcome = MemorySafetyMonitorBridge::SampleOutcome;
using BridgeLevel = AppMemoryPressureLevel;

TEST(MemorySafetyMonitorBridge, ABurstIsDeliveredAsItsPeakAndAFailureWins) {
    MemorySafetyMonitorBridge bridge(0);
    const auto generation = bridge.advanceGeneration(0);
    // Only the sample that creates the pending delivery returns `deliver`; the caller is then
    // expected to take it.
    EXPECT_EQ(bridge.recordSample(generation, 300, std::nullopt, 1), Outcome::deliver);
    EXPECT_EQ(bridge.recordSample(generation, 500, std::nullopt, 2), Outcome::merged);
    EXPECT_EQ(bridge.recordSample(generation, 400, std::nullopt, 3), Outcome::merged);
    auto delivery = bridge.takePending(generation);
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->footprint, 500u);
    // Nothing arrived after the take, so finishing reports that no further delivery is due.
    EXPECT_FALSE(bridge.finishDelivery(generation, 4));

    // Once the earlier delivery has finished, the next sample opens a new one.
    EXPECT_EQ(bridge.recordSample(generation, 600, std::nullopt, 5), Outcome::deliver);
    EXPECT_EQ(bridge.recordSample(generation, std::nullopt, std::nullopt, 6), Outcome::merged);
    EXPECT_EQ(bridge.recordSample(generation, 700, std::nullopt, 7), Outcome::merged);
    delivery = bridge.takePending(generation);
    ASSERT_TRUE(delivery);
    // The failed sample at time 6 stays in force even though 700 arrived after it.
    EXPECT_EQ(delivery->footprint, std::nullopt);
}

TEST(MemorySafetyMonitorBridge, PressureLevelsMergeByOrder) {
    struct Case {
        const char* name;
        std::vector<BridgeLevel> triggers;
        std::vector<BridgeLevel> delivered;
    };
    // Traces: critical then warning yields critical and then the deferred warning; a second
    // critical makes that deferred warning stale, so only critical is delivered; warning then
    // critical collapses to critical.
    const Case cases[] = {
        {"a lower level waits behind a higher one",
         {BridgeLevel::critical, BridgeLevel::warning},
         {BridgeLevel::critical, BridgeLevel::warning}},
        {"an equal level makes the deferred one stale",
         {BridgeLevel::critical, BridgeLevel::warning, BridgeLevel::critical},
         {BridgeLevel::critical}},
        {"a higher level replaces a pending lower one",
         {BridgeLevel::warning, BridgeLevel::critical},
         {BridgeLevel::critical}},
    };
    for (const auto& c : cases) {
        MemorySafetyMonitorBridge bridge(0);
        const auto generation = bridge.advanceGeneration(0);
        for (auto trigger : c.triggers)
            (void)bridge.recordSample(generation, 100, trigger, 1);
        std::vector<BridgeLevel> delivered;
        // Take and finish until finishing reports nothing left, which is how the deferred lower
        // level is observed.
        while (auto delivery = bridge.takePending(generation)) {
            delivered.push_back(delivery->systemLevel);
            if (!bridge.finishDelivery(generation, 2))
                break;
        }
        EXPECT_EQ(delivered, c.delivered) << c.name;
    }
}

TEST(MemorySafetyMonitorBridge, AnUntakenDeliveryOlderThanFifteenSecondsReportsLivenessOnce) {
    MemorySafetyMonitorBridge bridge(0);
    const auto generation = bridge.advanceGeneration(0);
    EXPECT_EQ(bridge.recordSample(generation, 100, std::nullopt, 5), Outcome::deliver);
    // At 14.9 the untaken delivery is still only merged; at 15 the same situation turns into a
    // liveness report.
    EXPECT_EQ(bridge.recordSample(generation, 100, std::nullopt, 14.9), Outcome::merged);
    EXPECT_EQ(bridge.recordSample(generation, 100, std::nullopt, 15), Outcome::reportLiveness);
    // The liveness report is not repeated for the same stuck delivery.
    EXPECT_EQ(bridge.recordSample(generation, 100, std::nullopt, 20), Outcome::merged);
    EXPECT_TRUE(bridge.takeLivenessFailure(generation));
    // The failure flag is cleared once taken.
    EXPECT_FALSE(bridge.takeLivenessFailure(generation));
}

TEST(MemorySafetyMonitorBridge, ANewGenerationDropsEverythingButTheSystemLevel) {
    MemorySafetyMonitorBridge bridge(0);
    const auto first = bridge.advanceGeneration(0);
    (void)bridge.recordSample(first, 100, BridgeLevel::critical, 1);
    const auto second = bridge.advanceGeneration(2);
    // A sample tagged with the old generation is rejected after the generation advances.
    EXPECT_EQ(bridge.recordSample(first, 100, std::nullopt, 3), Outcome::stale);
    EXPECT_FALSE(bridge.takePending(first));
    // The first generation's pending delivery was dropped, and the second has none yet.
    EXPECT_FALSE(bridge.takePending(second));
    EXPECT_EQ(bridge.recordSample(second, 200, std::nullopt, 3), Outcome::deliver);
    auto delivery = bridge.takePending(second);
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->footprint, 200u);
    // The critical level recorded under the first generation carries over into the second
    // generation's delivery.
    EXPECT_EQ(delivery->systemLevel, BridgeLevel::critical);
}

} // namespace
} // namespace orvane
