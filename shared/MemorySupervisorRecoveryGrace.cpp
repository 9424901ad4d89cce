/*
 * Turns each footprint sample taken during the grace period into a verdict, counting consecutive
 * low samples against a fixed start time.
 */
#include "shared/MemorySupervisorRecoveryGrace.h"

namespace orvane {

MemorySupervisorRecoveryGrace::Verdict MemorySupervisorRecoveryGrace::evaluate(std::uint64_t footprintBytes,
                                                                               double uptimeSeconds,
                                                                               std::uint64_t recoveryThreshold) {
    // A clock that went backwards proves nothing about how long the grace has lasted.
    if (uptimeSeconds < startedAt_) {
        lowSamples_ = 0;
        return Verdict::wait;
    }
    // A high sample before 30 s resets the run. For example, with a start at 100, a high sample at
    // 131 contains and one at 120 waits.
    if (footprintBytes > recoveryThreshold) {
        if (uptimeSeconds - startedAt_ >= kContainAfterSeconds)
            return Verdict::contain;
        lowSamples_ = 0;
        return Verdict::wait;
    }
    ++lowSamples_;
    // The count keeps rising past three, so later low samples keep reporting recovery.
    return lowSamples_ >= kLowSamplesForRecovery ? Verdict::measuredRecovery : Verdict::wait;
}

} // namespace orvane
