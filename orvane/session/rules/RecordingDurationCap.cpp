/*
 * Computes the recording length cap: the override or the configured maximum, raised to at least 5
 * s, then lowered to the ring length less 5 s.
 */
#include "orvane/session/rules/RecordingDurationCap.h"

#include <algorithm>

namespace orvane {

double recordingDurationCapSeconds(std::optional<std::int64_t> overrideSeconds, double configuredMaximumSeconds,
                                   double ringBufferSeconds) {
    constexpr double kMinimumSeconds = 5.0;
    constexpr double kRingMarginSeconds = 5.0;
    double cap = overrideSeconds ? static_cast<double>(*overrideSeconds) : configuredMaximumSeconds;
    cap = std::max(cap, kMinimumSeconds);
    // The ring bound is applied last, so it wins over the floor. With an override of 2 and a ring
    // of 60 s, the cap is min(5, 55) = 5. With a ring of 8 s, the cap is 3.
    return std::min(cap, ringBufferSeconds - kRingMarginSeconds);
}

} // namespace orvane
