/*
 * Decides the pressure level for each footprint sample, and whether admission closes or reopens.
 * observe is the only call that advances the counters. resetCounts and setLevel let the caller
 * handle a sample that failed. The constructor refuses limits whose thresholds are out of order.
 */
#include "orvane/shell/memory/AppMemorySafetyStateMachine.h"

#include <algorithm>
#include <limits>

namespace orvane {

AppMemorySafetyStateMachine::AppMemorySafetyStateMachine(AppMemorySafetyLimits limits) : limits_(limits) {
    if (!limits_.isValid())
        throw AppMemorySafetyLimitsError(limits_);
}

AppMemoryPressureLevel AppMemorySafetyStateMachine::candidateLevel(std::uint64_t footprint,
                                                                   AppMemoryPressureLevel systemLevel) const {
    // The footprint can only raise the system's level, never lower it: with a critical threshold
    // of 768 MiB, an 800 MiB footprint with a system warning gives critical.
    if (footprint >= limits_.criticalFootprintBytes)
        return std::max(systemLevel, AppMemoryPressureLevel::critical);
    if (footprint >= limits_.warningFootprintBytes)
        return std::max(systemLevel, AppMemoryPressureLevel::warning);
    return systemLevel;
}

AppMemorySafetyStateMachine::Transition AppMemorySafetyStateMachine::observe(std::uint64_t footprint,
                                                                             AppMemoryPressureLevel systemLevel) {
    if (footprint >= limits_.hardFootprintBytes)
        consecutiveHardSamples_ += consecutiveHardSamples_ < std::numeric_limits<int>::max() ? 1 : 0;
    else
        consecutiveHardSamples_ = 0;

    Transition transition;
    transition.level = consecutiveHardSamples_ >= limits_.samplesBeforeHardLimit
                           ? AppMemoryPressureLevel::hardLimit
                           : candidateLevel(footprint, systemLevel);
    transition.levelChanged = transition.level != level_ && transition.level != AppMemoryPressureLevel::normal;

    const bool atHardLimit = transition.level == AppMemoryPressureLevel::hardLimit;
    if (atHardLimit && !admissionClosed_) {
        admissionClosed_ = true;
        transition.admissionJustClosed = true;
    }
    // Once admission is closed, only recovery samples matter: with three required, three
    // consecutive footprints at or below recovery reopen it, and one above recovery starts the
    // count again.
    if (admissionClosed_) {
        if (footprint <= limits_.recoveryFootprintBytes) {
            ++consecutiveRecoverySamples_;
            if (consecutiveRecoverySamples_ >= limits_.samplesBeforeRecovery) {
                admissionClosed_ = false;
                // Clearing the hard count means a footprint back at hard needs a full new run of
                // samples before admission closes again.
                consecutiveHardSamples_ = 0;
                consecutiveRecoverySamples_ = 0;
                transition.admissionReopened = true;
            }
        } else {
            consecutiveRecoverySamples_ = 0;
        }
    } else if (!atHardLimit) {
        consecutiveRecoverySamples_ = 0;
    }
    transition.hardLimitActive = atHardLimit && !transition.admissionReopened;
    level_ = transition.level;
    return transition;
}

void AppMemorySafetyStateMachine::resetCounts() {
    consecutiveHardSamples_ = 0;
    consecutiveRecoverySamples_ = 0;
}

} // namespace orvane
