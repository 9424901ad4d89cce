/*
 * Sorts each footprint sample into a pressure level and counts the run of consecutive samples at
 * or above the hard threshold. record is the only path that changes the level or requests
 * containment, and the constructor stops the process on unordered thresholds before any sample can
 * arrive.
 */
#include "shared/MemorySupervisorStateMachine.h"

#include "shared/ProgrammingError.h"

namespace orvane {

MemorySupervisorStateMachine::MemorySupervisorStateMachine(MemorySupervisorThresholds thresholds)
    : thresholds_(thresholds) {
    if (!thresholds_.isOrdered())
        abortOnProgrammingError("memory supervisor thresholds must satisfy warning < critical < hard and "
                                "recovery < hard");
}

MemorySupervisorStateMachine::RecordResult MemorySupervisorStateMachine::record(std::uint64_t footprintBytes) {
    MemorySupervisorPressureLevel candidate = MemorySupervisorPressureLevel::normal;
    if (footprintBytes >= thresholds_.critical)
        candidate = MemorySupervisorPressureLevel::critical;
    else if (footprintBytes >= thresholds_.warning)
        candidate = MemorySupervisorPressureLevel::warning;

    bool limitReached = false;
    // With hard at 128 MiB, samples of 130, 140 and 150 MiB raise the count to 1, 2 and 3. The
    // first two stay critical, because critical < hard. The third reaches kHardSamplesForLimit and
    // reports hardLimit. Any sample below hard resets the count to 0.
    if (footprintBytes < thresholds_.hard) {
        hardSamples_ = 0;
    } else if (hardSamples_ >= kHardSamplesForLimit) {
        limitReached = true;
    } else {
        ++hardSamples_;
        limitReached = hardSamples_ == kHardSamplesForLimit;
    }
    if (limitReached)
        candidate = MemorySupervisorPressureLevel::hardLimit;

    const MemorySupervisorPressureLevel previous = level_;
    level_ = candidate;

    RecordResult result;
    // containmentRequested_ is never cleared, so a later run of three hard samples changes the
    // level again but requests nothing.
    if (limitReached && !containmentRequested_) {
        containmentRequested_ = true;
        result.containmentNewlyRequested = true;
    }
    if (level_ != previous)
        result.levelChange = level_;
    return result;
}

} // namespace orvane
