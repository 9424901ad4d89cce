/*
 * Computes the hold length passed on when the memory hard limit stops a recording, from the
 * capture's press time, the session start, or neither.
 */
#include "orvane/session/rules/MemoryHardLimitHold.h"

#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"

#include <algorithm>
#include <chrono>

namespace orvane {

double memoryHardLimitHoldSeconds(const std::optional<concurrency::WallInstant>& captureBoundPressDate,
                                  const std::optional<concurrency::WallInstant>& sessionStartDate,
                                  concurrency::WallInstant now) {
    // The press date takes precedence even when a session start exists. For example, a press 0.2 s
    // before now gives 0.2, which is then raised to the threshold.
    const auto& since = captureBoundPressDate ? captureBoundPressDate : sessionStartDate;
    const double held = since ? std::chrono::duration<double>(now - *since).count() : 0.0;
    return std::max(ReleaseAnchorPolicy::kShortHoldThresholdSeconds, held);
}

} // namespace orvane
