#pragma once

#include <cstdint>

namespace orvane {

// The wait between the hard-limit verdict and containment: the application gets 30 s to come back down, and three
// consecutive samples at or below the recovery threshold call the containment off.
class MemorySupervisorRecoveryGrace {
public:
    enum class Verdict { wait, contain, measuredRecovery };

    static constexpr double kContainAfterSeconds = 30.0;
    static constexpr std::int64_t kLowSamplesForRecovery = 3;

    explicit MemorySupervisorRecoveryGrace(double startedAtUptimeSeconds) : startedAt_(startedAtUptimeSeconds) {}

    Verdict evaluate(std::uint64_t footprintBytes, double uptimeSeconds, std::uint64_t recoveryThreshold);
    // A failed measurement breaks the run of low samples; the start stays.
    void noteSamplerFailure() { lowSamples_ = 0; }

    double startedAt() const { return startedAt_; }
    std::int64_t lowSamples() const { return lowSamples_; }

private:
    double startedAt_;
    std::int64_t lowSamples_ = 0;
};

} // namespace orvane
