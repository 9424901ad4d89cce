#pragma once

#include "platform/SystemState.h"

#include <chrono>
#include <optional>

namespace orvane::platform::linux_host {

// The memory-pressure level told by pressure-stall triggers. A trigger only says that stalls crossed its threshold
// within its window; nothing says when they stop. So a level holds for `quietPeriod` after its trigger last fired and
// then falls to the next one still held, down to normal.
class PressureStallLevel {
public:
    using Clock = std::chrono::steady_clock;

    explicit PressureStallLevel(Clock::duration quietPeriod) : quietPeriod_(quietPeriod) {}

    // The trigger of `level` (warning or critical) fired at `now`.
    void fired(MemoryPressure level, Clock::time_point now);
    MemoryPressure levelAt(Clock::time_point now) const;
    // When the level seen at `now` will fall next; none while it is normal.
    std::optional<Clock::time_point> nextFall(Clock::time_point now) const;

private:
    Clock::duration quietPeriod_;
    std::optional<Clock::time_point> lastWarning_;
    std::optional<Clock::time_point> lastCritical_;
};

} // namespace orvane::platform::linux_host
