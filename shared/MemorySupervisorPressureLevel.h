#pragma once

#include <cstdint>
#include <optional>

namespace orvane {

// The pressure level the supervisor helper reports to the application. The raw value is the wire form (the level
// argument of the pressure message); the built-in comparisons follow it, so normal < warning < critical < hardLimit.
enum class MemorySupervisorPressureLevel : std::int64_t { normal = 0, warning = 1, critical = 2, hardLimit = 3 };

// 0 to 3 give a level; any other value gives none.
std::optional<MemorySupervisorPressureLevel> memorySupervisorPressureLevelFromRaw(std::int64_t raw);

inline std::int64_t rawValue(MemorySupervisorPressureLevel level) {
    return static_cast<std::int64_t>(level);
}

} // namespace orvane
