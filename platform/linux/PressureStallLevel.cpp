/*
 * Derives the memory-pressure level from when each trigger last fired. `fired` stamps the time,
 * `levelAt` ranks a fresh critical above a fresh warning, and `nextFall` gives the moment the
 * current level's stamp goes stale.
 */
#include "platform/linux/PressureStallLevel.h"

namespace orvane::platform::linux_host {

void PressureStallLevel::fired(MemoryPressure level, Clock::time_point now) {
    if (level == MemoryPressure::critical)
        lastCritical_ = now;
    else if (level == MemoryPressure::warning)
        lastWarning_ = now;
}

MemoryPressure PressureStallLevel::levelAt(Clock::time_point now) const {
    if (lastCritical_ && now - *lastCritical_ < quietPeriod_)
        return MemoryPressure::critical;
    if (lastWarning_ && now - *lastWarning_ < quietPeriod_)
        return MemoryPressure::warning;
    return MemoryPressure::normal;
}

std::optional<PressureStallLevel::Clock::time_point> PressureStallLevel::nextFall(Clock::time_point now) const {
    switch (levelAt(now)) {
    case MemoryPressure::critical:
        // `levelAt` returns critical only when `lastCritical_` is set, so this has a value.
        // Example with a 10 s quiet period, critical at 0 s and warning at 5 s: at 7 s this gives
        // 10 s, after which warning holds until 15 s.
        return *lastCritical_ + quietPeriod_;
    case MemoryPressure::warning:
        return *lastWarning_ + quietPeriod_;
    case MemoryPressure::normal:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvane::platform::linux_host
