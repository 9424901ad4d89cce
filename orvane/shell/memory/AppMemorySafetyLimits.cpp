/*
 * Builds the default memory-watch thresholds from the machine's physical memory, checks a set of
 * limits for the ordering the state machine depends on, and turns limits that fail that check into
 * an error message naming every threshold and count.
 */
#include "orvane/shell/memory/AppMemorySafetyLimits.h"

#include <algorithm>
#include <string>

namespace orvane {

AppMemorySafetyLimits AppMemorySafetyLimits::standard(std::uint64_t physicalMemoryBytes) {
    // Worked example: 16 GiB of physical memory gives 2 GiB as an eighth, clamped to the 1 GiB
    // ceiling; 4 GiB gives a hard limit of 512 MiB.
    const std::uint64_t hard =
        physicalMemoryBytes == 0 ? kHardFootprintCeiling : std::min(physicalMemoryBytes / 8, kHardFootprintCeiling);
    AppMemorySafetyLimits limits;
    limits.warningFootprintBytes = hard / 2;
    limits.criticalFootprintBytes = (3 * hard) / 4;
    limits.hardFootprintBytes = hard;
    limits.recoveryFootprintBytes = (7 * hard) / 8;
    return limits;
}

bool AppMemorySafetyLimits::isValid() const {
    // A reported size below 8 bytes makes hard 0 and every threshold 0, which fails here.
    return warningFootprintBytes < criticalFootprintBytes && criticalFootprintBytes < hardFootprintBytes &&
           recoveryFootprintBytes < hardFootprintBytes && samplesBeforeHardLimit >= 1 && samplesBeforeRecovery >= 1 &&
           samplerFailuresBeforeFailClosed >= 1;
}

AppMemorySafetyLimitsError::AppMemorySafetyLimitsError(const AppMemorySafetyLimits& limits)
    : Error("memory safety limits out of order: warning=" + std::to_string(limits.warningFootprintBytes) +
            " critical=" + std::to_string(limits.criticalFootprintBytes) + " hard=" +
            std::to_string(limits.hardFootprintBytes) + " recovery=" + std::to_string(limits.recoveryFootprintBytes) +
            " hard_samples=" + std::to_string(limits.samplesBeforeHardLimit) +
            " recovery_samples=" + std::to_string(limits.samplesBeforeRecovery) +
            " failure_samples=" + std::to_string(limits.samplerFailuresBeforeFailClosed)) {}

} // namespace orvane
