#pragma once

#include <optional>

namespace orvane {

// How hard the system presses on the application's memory, as the memory-safety controller reports it. Ordered by
// raw value; the supervisor helper sends the same raw values.
enum class AppMemoryPressureLevel : int { normal = 0, warning = 1, critical = 2, hardLimit = 3 };

// The level of a raw value; none outside 0...3.
constexpr std::optional<AppMemoryPressureLevel> appMemoryPressureLevelFromRaw(int rawValue) {
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<AppMemoryPressureLevel>(rawValue);
}

} // namespace orvane
