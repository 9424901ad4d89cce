/*
 * elapsedUptimeMilliseconds turns an uptime stamp in seconds into the milliseconds elapsed until
 * the clock's current uptime, cutting fractions. It gives nothing for stamps in the future, more
 * than 24 hours old, or not finite.
 */
#include "orvane/diagnostics/evidence/ElapsedUptime.h"

#include "concurrency/VirtualTime.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace orvane {
namespace {

TEST(ElapsedUptime, MeasuresUpToOneDayIntoThePast) {
    concurrency::VirtualTime time;
    // Reads the virtual uptime as seconds in a double, the unit the stamps use.
    const double now = std::chrono::duration<double>(time.uptime().time_since_epoch()).count();
    struct Case {
        const char* name;
        double stamp;
        std::optional<std::uint64_t> elapsed;
    };
    // 0.0129 s is 12.9 ms and yields 12; exactly 86,400 s is still accepted while 90,000 s is not.
    const std::vector<Case> cases = {
        {"now", now, 0},
        {"1.5 s ago", now - 1.5, 1500},
        {"fractions are cut", now - 0.0129, 12},
        {"24 hours ago", now - 86'400, 86'400'000},
        {"25 hours ago", now - 90'000, std::nullopt},
        {"in the future", now + 1, std::nullopt},
        {"not a number", std::nan(""), std::nullopt},
        {"minus infinity", -std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(elapsedUptimeMilliseconds(time, c.stamp), c.elapsed) << c.name;
    }
}

} // namespace
} // namespace orvane
