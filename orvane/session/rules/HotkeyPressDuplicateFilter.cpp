/*
 * Decides whether a key-down repeats the last accepted press, returning the elapsed milliseconds
 * for tracing.
 */
#include "orvane/session/rules/HotkeyPressDuplicateFilter.h"

#include <cmath>

namespace orvane {

std::optional<std::int64_t> HotkeyPressDuplicateFilter::duplicateElapsedMilliseconds(double lastAcceptedPressUptime,
                                                                                     double lastPhysicalReleaseUptime,
                                                                                     double pressUptime) {
    // Written as negations so that a NaN uptime fails the test and the press counts. A release at
    // or after the accepted press means a key-up was seen.
    if (!(lastAcceptedPressUptime > 0) || !(lastPhysicalReleaseUptime < lastAcceptedPressUptime)) {
        return std::nullopt;
    }
    const double elapsed = pressUptime - lastAcceptedPressUptime;
    if (!(elapsed >= 0 && elapsed < kWindowSeconds)) {
        return std::nullopt;
    }
    // Example: 0.1234 s since the accepted press gives 123. The window excludes 0.2 s itself.
    return static_cast<std::int64_t>(std::trunc(elapsed * 1000.0));
}

} // namespace orvane
