#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {
namespace platform {
class SystemState;
struct MallocStatistics;
struct TaskVmInfo;
} // namespace platform

// Where the process's memory sits, for the periodic memory diagnostic: the kernel's task VM record and the
// allocator's statistics, as one line of key=value pairs. An entry the platform could not tell is left out of the
// line rather than written as 0.
struct MemoryFootprintBreakdown {
    std::optional<std::uint64_t> internalMib;
    std::optional<std::uint64_t> compressedMib;
    std::optional<std::uint64_t> graphicsMib;
    std::optional<std::uint64_t> mallocInUseMib;
    std::optional<std::uint64_t> mallocAllocatedBytes;
    std::optional<std::uint64_t> mallocBlocks;
    std::optional<std::uint64_t> mallocPeakBytes;
    std::optional<std::uint64_t> vmRegions;
    std::optional<std::uint64_t> vmReusableBytes;
    std::optional<std::uint64_t> vmPurgeableBytes;
    bool vmSampleValid = false;

    // The VM entries need a record of at least 32 words, the graphics entry one of at least 72.
    static constexpr std::uint32_t kBasicVmWords = 32;
    static constexpr std::uint32_t kGraphicsVmWords = 72;

    // `vmInfo` is none when the task information could not be read.
    MemoryFootprintBreakdown(const platform::MallocStatistics& allocator,
                             const std::optional<platform::TaskVmInfo>& vmInfo);
    static MemoryFootprintBreakdown measure(platform::SystemState& systemState);

    // The entries in their fixed order, present ones only; "vm_sample_valid" always.
    std::string logFields() const;
};

} // namespace orvane
