#pragma once

#include <cstdint>

namespace orvane {

// The footprint thresholds of one supervised application, in bytes. The application's own memory watch derives the
// same four values from physical memory, so both sides agree on where the hard limit lies.
struct MemorySupervisorThresholds {
    std::uint64_t warning = 0;
    std::uint64_t critical = 0;
    std::uint64_t hard = 0;
    std::uint64_t recovery = 0;

    static constexpr std::uint64_t kHardCeiling = 1'073'741'824; // 1 GiB

    // Hard is an eighth of physical memory, at most 1 GiB; warning, critical and recovery are a half, three quarters
    // and seven eighths of hard (integer divisions). Memory of 0 gives thresholds of 0, which are not ordered: the
    // caller refuses such a machine before building a state machine.
    static MemorySupervisorThresholds forPhysicalMemory(std::uint64_t physicalMemoryBytes);

    // warning < critical < hard and recovery < hard: what a state machine needs to mean anything.
    bool isOrdered() const;

    friend bool operator==(const MemorySupervisorThresholds&, const MemorySupervisorThresholds&) = default;
};

} // namespace orvane
