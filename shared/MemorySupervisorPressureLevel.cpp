#include "shared/MemorySupervisorPressureLevel.h"

namespace orvane {

// The range check comes before the cast, so no value outside the four enumerators is produced; 4
// or -1 give none.
std::optional<MemorySupervisorPressureLevel> memorySupervisorPressureLevelFromRaw(std::int64_t raw) {
    if (raw < rawValue(MemorySupervisorPressureLevel::normal) ||
        raw > rawValue(MemorySupervisorPressureLevel::hardLimit))
        return std::nullopt;
    return static_cast<MemorySupervisorPressureLevel>(raw);
}

} // namespace orvane
