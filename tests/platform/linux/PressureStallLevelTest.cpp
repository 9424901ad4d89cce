/*
 * Tests a memory pressure level built from stall triggers. Each trigger holds its level for a
 * quiet period after its latest firing, critical outranks warning, and nextFall gives the time the
 * level shown would drop, or none at normal.
 */
#include "platform/linux/PressureStallLevel.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;
using StallClock = PressureStallLevel::Clock;

TEST(PressureStallLevel, ALevelHoldsForTheQuietPeriodAfterItsLastTrigger) {
    const StallClock::time_point start{};
    PressureStallLevel level(10s);
    EXPECT_EQ(level.levelAt(start), MemoryPressure::normal);
    EXPECT_EQ(level.nextFall(start), std::nullopt);

    level.fired(MemoryPressure::warning, start);
    level.fired(MemoryPressure::warning, start + 4s); // a trigger that fires again extends the level
    // The latest warning fired at 4s with a 10s quiet period, so the level holds until 14s; the
    // earlier trigger at 0s no longer matters.
    EXPECT_EQ(level.levelAt(start + 13s), MemoryPressure::warning);
    EXPECT_EQ(level.nextFall(start + 13s), start + 14s);
    // The fall time itself is already normal: the held span ends before 14s.
    EXPECT_EQ(level.levelAt(start + 14s), MemoryPressure::normal);
}

TEST(PressureStallLevel, CriticalOutranksWarningAndFallsBackToIt) {
    struct Case {
        std::chrono::seconds at;
        MemoryPressure level;
        std::optional<std::chrono::seconds> nextFall;
    };
    const StallClock::time_point start{};
    PressureStallLevel level(10s);
    level.fired(MemoryPressure::warning, start);
    level.fired(MemoryPressure::critical, start + 2s);
    level.fired(MemoryPressure::warning, start + 6s);
    // Critical at 2s holds to 12s, the warning refired at 6s holds to 16s; so at 12s the level
    // falls back to warning with its next fall at 16s, not straight to normal.
    const Case cases[] = {
        {2s, MemoryPressure::critical, 12s},
        {11s, MemoryPressure::critical, 12s},
        {12s, MemoryPressure::warning, 16s},
        {16s, MemoryPressure::normal, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(level.levelAt(start + c.at), c.level) << c.at.count();
        const auto expectedFall = c.nextFall ? std::optional(start + *c.nextFall) : std::nullopt;
        EXPECT_EQ(level.nextFall(start + c.at), expectedFall) << c.at.count();
    }
}

} // namespace
} // namespace orvane::platform::linux_host
