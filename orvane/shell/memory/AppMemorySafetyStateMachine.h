#pragma once

#include "orvane/diagnostics/evidence/AppMemoryPressureLevel.h"
#include "orvane/shell/memory/AppMemorySafetyLimits.h"

#include <cstdint>

namespace orvane {

// The decision core of the memory watch: turns one footprint sample and the system's own pressure signal into a level
// and into the admission events. No clock, no thread, no side effects; the controller owns one and feeds it on the
// main thread. Admission closes after `samplesBeforeHardLimit` consecutive samples at or above hard and reopens only
// after `samplesBeforeRecovery` consecutive samples at or below recovery, whatever level is reported meanwhile.
class AppMemorySafetyStateMachine {
public:
    struct Transition {
        AppMemoryPressureLevel level = AppMemoryPressureLevel::normal;
        // The level differs from the previous one and is not normal: a fall back to normal is no change to act on.
        bool levelChanged = false;
        bool admissionJustClosed = false;
        bool admissionReopened = false;
        // The level is hardLimit and recovery was not confirmed on this observation.
        bool hardLimitActive = false;

        friend bool operator==(const Transition&, const Transition&) = default;
    };

    // Throws AppMemorySafetyLimitsError for limits that are not valid.
    explicit AppMemorySafetyStateMachine(AppMemorySafetyLimits limits);

    // `systemLevel` is the latest level the operating system reported (never hardLimit: the system signal alone
    // cannot reach it).
    Transition observe(std::uint64_t footprint, AppMemoryPressureLevel systemLevel);

    // A sample could not be taken: neither count may carry over a gap in the measurements.
    void resetCounts();
    // The level a failed sample leaves behind (the system's own signal).
    void setLevel(AppMemoryPressureLevel level) { level_ = level; }

    const AppMemorySafetyLimits& limits() const { return limits_; }
    AppMemoryPressureLevel level() const { return level_; }
    bool admissionClosed() const { return admissionClosed_; }
    int consecutiveHardSamples() const { return consecutiveHardSamples_; }
    int consecutiveRecoverySamples() const { return consecutiveRecoverySamples_; }

private:
    AppMemoryPressureLevel candidateLevel(std::uint64_t footprint, AppMemoryPressureLevel systemLevel) const;

    AppMemorySafetyLimits limits_;
    AppMemoryPressureLevel level_ = AppMemoryPressureLevel::normal;
    bool admissionClosed_ = false;
    int consecutiveHardSamples_ = 0;
    int consecutiveRecoverySamples_ = 0;
};

} // namespace orvane
