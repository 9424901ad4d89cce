/*
 * Checks how long a hold lasted when memory reaches its hard limit: time since the bound press,
 * else time since the session start, never below 0.45 s.
 */
#include "orvane/session/rules/MemoryHardLimitHold.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

const concurrency::WallInstant kHardLimitNow = concurrency::WallInstant{} + 10'000s;

struct HardLimitHoldCase {
    std::optional<concurrency::WallInstant> boundPress;
    std::optional<concurrency::WallInstant> sessionStart;
    double expected;
};

// A span under the floor, no span at all and a negative span all report the same 0.45 s.
const HardLimitHoldCase kHardLimitHoldCases[] = {
    {kHardLimitNow - 3s, kHardLimitNow - 5s, 3.0}, // the bound press wins
    {std::nullopt, kHardLimitNow - 5s, 5.0},
    {kHardLimitNow - 200ms, std::nullopt, 0.45}, // a short hold still finalizes
    {std::nullopt, std::nullopt, 0.45},
    {kHardLimitNow + 2s, std::nullopt, 0.45}, // a wall clock set back
};

} // namespace

TEST(MemoryHardLimitHold, CountsFromTheBoundPressThenTheSessionStartNeverBelowAShortHold) {
    for (const auto& c : kHardLimitHoldCases) {
        EXPECT_DOUBLE_EQ(memoryHardLimitHoldSeconds(c.boundPress, c.sessionStart, kHardLimitNow), c.expected);
    }
}
