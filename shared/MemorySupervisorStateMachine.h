#pragma once

#include "shared/MemorySupervisorPressureLevel.h"
#include "shared/MemorySupervisorThresholds.h"

#include <cstdint>
#include <optional>

namespace orvane {

// The pressure state of one supervised application, fed one footprint sample at a time. The hard limit counts only
// after three consecutive samples at or above the hard threshold (the first two report critical), so a short spike
// never leads to containment; containment is requested at most once per state machine. Pure computation: the caller
// owns the clock and the sampling.
class MemorySupervisorStateMachine {
public:
    struct RecordResult {
        std::optional<MemorySupervisorPressureLevel> levelChange;
        bool containmentNewlyRequested = false;

        friend bool operator==(const RecordResult&, const RecordResult&) = default;
    };

    static constexpr std::int64_t kHardSamplesForLimit = 3;

    // Thresholds that are not ordered (see MemorySupervisorThresholds::isOrdered) are a programming error: the
    // process stops.
    explicit MemorySupervisorStateMachine(MemorySupervisorThresholds thresholds);

    RecordResult record(std::uint64_t footprintBytes);
    // A failed measurement breaks the run of hard samples; the level and a request already made stay.
    void noteSamplerFailure() { hardSamples_ = 0; }

    const MemorySupervisorThresholds& thresholds() const { return thresholds_; }
    MemorySupervisorPressureLevel level() const { return level_; }
    bool containmentRequested() const { return containmentRequested_; }
    std::int64_t hardSamples() const { return hardSamples_; }

private:
    MemorySupervisorThresholds thresholds_;
    MemorySupervisorPressureLevel level_ = MemorySupervisorPressureLevel::normal;
    bool containmentRequested_ = false;
    std::int64_t hardSamples_ = 0;
};

} // namespace orvane
