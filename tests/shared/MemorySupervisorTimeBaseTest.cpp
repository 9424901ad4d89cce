/*
 * Checks that an uptime instant converts to whole nanoseconds and to seconds as a double. A
 * negative uptime stops the process instead of wrapping to a huge unsigned value.
 */
#include "shared/MemorySupervisorTimeBase.h"

#include <gtest/gtest.h>

using orvane::uptimeNanoseconds;
using orvane::uptimeSeconds;
using orvane::concurrency::UptimeInstant;

TEST(MemorySupervisorTimeBase, UptimeConvertsToWholeNanosecondsAndSeconds) {
    const UptimeInstant instant{std::chrono::nanoseconds(3'600'000'000'123)};
    EXPECT_EQ(uptimeNanoseconds(instant), 3'600'000'000'123u);
    // 3,600,000,000,123 ns is one hour plus 123 ns.
    EXPECT_DOUBLE_EQ(uptimeSeconds(instant), 3600.000000123);
}

TEST(MemorySupervisorTimeBaseDeathTest, AnUptimeBeforeTheClocksZeroStopsTheProcessInsteadOfWrapping) {
    EXPECT_DEATH((void)uptimeNanoseconds(UptimeInstant{std::chrono::nanoseconds(-1)}), "before the clock's zero");
}
