#pragma once

#include "concurrency/Error.h"

#include <cstdint>

namespace orvane {

// The footprint thresholds of the memory watch. The supervisor helper derives the same four byte thresholds from
// physical memory with the same fractions, so both agree on where the hard limit lies.
struct AppMemorySafetyLimits {
    std::uint64_t warningFootprintBytes = 0;
    std::uint64_t criticalFootprintBytes = 0;
    std::uint64_t hardFootprintBytes = 0;
    std::uint64_t recoveryFootprintBytes = 0;
    int samplesBeforeHardLimit = 3;
    int samplesBeforeRecovery = 3;
    int samplerFailuresBeforeFailClosed = 3;

    static constexpr std::uint64_t kHardFootprintCeiling = 1'073'741'824; // 1 GiB

    // The thresholds of a machine with `physicalMemoryBytes`: hard is an eighth of it, at most 1 GiB; warning, critical
    // and recovery are a half, three quarters and seven eighths of hard (integer divisions). A machine whose memory
    // size cannot be read (0) gets the ceiling rather than thresholds of zero, which would close admission at once.
    // The composition root computes this once per process from the system's physical memory.
    static AppMemorySafetyLimits standard(std::uint64_t physicalMemoryBytes);

    // warning < critical < hard, recovery < hard, every count at least 1.
    bool isValid() const;

    friend bool operator==(const AppMemorySafetyLimits&, const AppMemorySafetyLimits&) = default;
};

// Limits that break the ordering of the thresholds are a programming error of whoever built them.
class AppMemorySafetyLimitsError : public Error {
public:
    explicit AppMemorySafetyLimitsError(const AppMemorySafetyLimits& limits);
};

} // namespace orvane
