#include "shared/MemorySupervisorThresholds.h"

#include <algorithm>

namespace orvane {

MemorySupervisorThresholds MemorySupervisorThresholds::forPhysicalMemory(std::uint64_t physicalMemoryBytes) {
    // hard never exceeds 1 GiB, so the products below stay far inside 64 bits.
    const std::uint64_t hard = std::min(physicalMemoryBytes / 8, kHardCeiling);
    return MemorySupervisorThresholds{
        .warning = hard / 2, .critical = (3 * hard) / 4, .hard = hard, .recovery = (7 * hard) / 8};
}

bool MemorySupervisorThresholds::isOrdered() const {
    return warning < critical && critical < hard && recovery < hard;
}

} // namespace orvane
