/*
 * Checks that crash payload delivery waits for virtual time to run. A subscriber whose handle is
 * reset after `deliver` but before `runUntilIdle` receives nothing, while one still listening
 * receives the payload once. Once payloads are marked unavailable, `subscribe` returns an empty
 * optional.
 */
#include "platform/sim/SimCrashPayloads.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane::platform::sim {
namespace {

TEST(SimCrashPayloads, APayloadReachesOnlySubscribersStillListeningOnTheirTurn) {
    concurrency::VirtualTime time;
    SimDesktop desktop(time);
    int first = 0;
    int second = 0;
    auto one = desktop.crashPayloads().subscribe([&](std::vector<std::uint8_t>) { ++first; });
    auto two = desktop.crashPayloads().subscribe([&](std::vector<std::uint8_t>) { ++second; });
    ASSERT_TRUE(one && two);

    desktop.crashPayloads().deliver("{}");
    // Resetting here, between posting and dispatch, is what shows that the listener is checked
    // when its turn comes rather than when the payload is delivered.
    two->reset();
    time.runUntilIdle();

    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    desktop.crashPayloads().setAvailable(false);
    EXPECT_FALSE(desktop.crashPayloads().subscribe([](std::vector<std::uint8_t>) {}).has_value());
}

} // namespace
} // namespace orvane::platform::sim
