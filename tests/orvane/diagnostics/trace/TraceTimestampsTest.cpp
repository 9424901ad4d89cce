/*
 * Checks the trace time formatters against one fixed instant. The wall-clock display and the
 * archive stamp are shifted by an offset given as a duration. The ISO occurredAt form stays in UTC
 * with whole seconds. Uptime converts from nanoseconds to milliseconds, with halves rounded away
 * from zero.
 */
#include "orvane/diagnostics/trace/TraceTimestamps.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

using namespace std::chrono;

concurrency::WallInstant wall(sys_days day, hours h, minutes m, seconds s, milliseconds ms = milliseconds(0)) {
    // The day and the time-of-day parts are summed, then cast to the system clock's own duration
    // so the sum fits WallInstant.
    return concurrency::WallInstant(duration_cast<system_clock::duration>(day.time_since_epoch() + h + m + s + ms));
}

TEST(TraceTimestamps, FormatsTheTimesOfAnEvent) {
    const auto instant = wall(sys_days(2026y / March / 5), hours(11), minutes(3), seconds(27), milliseconds(45));
    struct Case {
        seconds offset;
        const char* clock;
        const char* stamp;
    };
    // An offset can move the date as well as the clock: -12 hours takes 11:03 back to 23:03 on the
    // 4th, and +13 hours takes it forward to 00:03 on the 6th, and the stamp's date follows.
    const std::vector<Case> cases = {
        {seconds(0), "11:03:27.045", "20260305-110327"},
        {hours(3), "14:03:27.045", "20260305-140327"},
        {-hours(12), "23:03:27.045", "20260304-230327"},
        {hours(13), "00:03:27.045", "20260306-000327"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        EXPECT_EQ(tracetime::wallClockDisplay(instant, c.offset), c.clock);
        EXPECT_EQ(tracetime::archiveStamp(instant, c.offset), c.stamp);
    }
    EXPECT_EQ(tracetime::occurredAt(instant), "2026-03-05T11:03:27Z");
    // Adding 999 microseconds still shows .045, so the display truncates sub-millisecond parts
    // instead of rounding them.
    EXPECT_EQ(tracetime::wallClockDisplay(instant + microseconds(999), seconds(0)), "11:03:27.045");
    // 27.045 s plus 0.999 s is 28.044 s, which prints as :28 because fractions are dropped.
    EXPECT_EQ(tracetime::occurredAt(instant + milliseconds(999)), "2026-03-05T11:03:28Z");
}

TEST(TraceTimestamps, UptimeRoundsHalfMillisecondsAwayFromZero) {
    struct Case {
        nanoseconds uptime;
        std::int64_t millis;
    };
    // 2'500'000 ns is 2.5 ms and becomes 3; -500'000 becomes -1, not 0, so halves move away from
    // zero; 3600 s plus 250 µs is 3'600'000.25 ms and becomes 3'600'000.
    const std::vector<Case> cases = {
        {nanoseconds(0), 0},
        {nanoseconds(499'999), 0},
        {nanoseconds(500'000), 1},
        {nanoseconds(1'499'999), 1},
        {nanoseconds(2'500'000), 3},
        {nanoseconds(-500'000), -1},
        {seconds(3600) + microseconds(250), 3'600'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tracetime::uptimeMillis(c.uptime), c.millis) << c.uptime.count();
    }
}

} // namespace
} // namespace orvane
