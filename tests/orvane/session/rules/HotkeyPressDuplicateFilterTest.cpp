/*
 * Checks the filter that flags a repeated hotkey press as a duplicate, returning the elapsed whole
 * milliseconds for a duplicate, or nothing when the press should be accepted.
 */
#include "orvane/session/rules/HotkeyPressDuplicateFilter.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct DuplicateFilterCase {
    const char* name;
    double lastAccepted;
    double lastRelease;
    double press;
    std::optional<std::int64_t> elapsed;
};

TEST(HotkeyPressDuplicateFilter, DropsOnlyARepeatWithinTheWindowWithoutARelease) {
    // Columns are last accepted press, last release and new press, in seconds. A press is a
    // duplicate only when it is not earlier than the accepted one, lands less than 200 ms after
    // it, and no release came at or after the accepted press. 199.5 ms truncates to 199, and a NaN
    // press is not treated as a duplicate.
    const DuplicateFilterCase cases[] = {
        {"first press after launch", -1.0, -1.0, 0.05, std::nullopt},
        {"150 ms without release", 100.0, -1.0, 100.15, 150},
        {"same instant", 100.0, 90.0, 100.0, 0},
        {"199.5 ms is still inside", 100.0, 90.0, 100.1995, 199},
        {"200 ms is outside", 100.0, 90.0, 100.2, std::nullopt},
        {"long after", 100.0, 90.0, 103.0, std::nullopt},
        {"release since the accepted press", 100.0, 100.05, 100.1, std::nullopt},
        {"release at the accepted press instant", 100.0, 100.0, 100.1, std::nullopt},
        {"press older than the accepted one", 100.0, 90.0, 99.9, std::nullopt},
        {"non-finite press", 100.0, 90.0, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(HotkeyPressDuplicateFilter::duplicateElapsedMilliseconds(testCase.lastAccepted, testCase.lastRelease,
                                                                           testCase.press),
                  testCase.elapsed);
    }
}

} // namespace
} // namespace orvane
