#pragma once

#include "concurrency/Clocks.h"

#include <optional>

namespace orvane {

// The hold reported when the memory hard limit ends a recording: the time since the press the capture is bound to,
// else since the session started (0 without either), never below the short-hold threshold (0.45 s), so the capture
// is finalized rather than dropped as an accidental tap.
double memoryHardLimitHoldSeconds(const std::optional<concurrency::WallInstant>& captureBoundPressDate,
                                  const std::optional<concurrency::WallInstant>& sessionStartDate,
                                  concurrency::WallInstant now);

} // namespace orvane
