/*
 * Takes one memory snapshot from the allocator statistics and, when it is present and long enough,
 * from the task VM record. It converts kernel byte counts to whole mebibytes and renders the
 * entries that are present as one space-separated key=value line. measure reads both sources from
 * the system state, and logFields writes the fixed key order.
 */
#include "orvane/shell/memory/MemoryFootprintBreakdown.h"

#include "platform/SystemState.h"

#include <algorithm>
#include <string_view>

namespace orvane {

namespace {

// 1 MiB is 1 048 576 bytes; conversions divide by it and drop the remainder, so 1 572 864 bytes
// reads as 1.
constexpr std::uint64_t kBreakdownMebibyte = std::uint64_t{1} << 20;

std::optional<std::uint64_t> wholeMebibytes(std::optional<std::uint64_t> bytes) {
    if (!bytes)
        return std::nullopt;
    return *bytes / kBreakdownMebibyte;
}

std::uint64_t nonNegative(std::int64_t value) {
    // A negative graphics value counts as zero instead of wrapping to a huge number in the
    // unsigned cast.
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

void appendBreakdownField(std::string& line, std::string_view key, std::optional<std::uint64_t> value) {
    if (!value)
        return;
    // The separator goes only between entries, so the line never starts with a space; an absent
    // value adds nothing at all.
    if (!line.empty())
        line += ' ';
    line += key;
    line += '=';
    line += std::to_string(*value);
}

} // namespace

MemoryFootprintBreakdown::MemoryFootprintBreakdown(const platform::MallocStatistics& allocator,
                                                   const std::optional<platform::TaskVmInfo>& vmInfo)
    : mallocInUseMib(wholeMebibytes(allocator.sizeInUse)), mallocAllocatedBytes(allocator.sizeAllocated),
      mallocBlocks(allocator.blocksInUse), mallocPeakBytes(allocator.maxSizeInUse) {
    // A missing or too-short VM record leaves every VM entry absent and vmSampleValid false, while
    // the allocator entries stay filled.
    if (!vmInfo || vmInfo->wordCount < kBasicVmWords)
        return;
    internalMib = vmInfo->internalBytes / kBreakdownMebibyte;
    compressedMib = vmInfo->compressedBytes / kBreakdownMebibyte;
    // A negative region count is clamped to 0.
    vmRegions = static_cast<std::uint64_t>(std::max(vmInfo->regionCount, 0));
    vmReusableBytes = vmInfo->reusableBytes;
    vmPurgeableBytes = vmInfo->purgeableVolatileResidentBytes;
    vmSampleValid = true;
    // A record between 32 and 71 words fills the basic VM entries but leaves graphics absent.
    if (vmInfo->wordCount >= kGraphicsVmWords)
        graphicsMib =
            (nonNegative(vmInfo->graphicsFootprintBytes) + nonNegative(vmInfo->graphicsFootprintCompressedBytes)) /
            kBreakdownMebibyte;
}

MemoryFootprintBreakdown MemoryFootprintBreakdown::measure(platform::SystemState& systemState) {
    return MemoryFootprintBreakdown(systemState.mallocStatistics(), systemState.taskVmInfo());
}

std::string MemoryFootprintBreakdown::logFields() const {
    std::string line;
    appendBreakdownField(line, "internal_mib", internalMib);
    appendBreakdownField(line, "compressed_mib", compressedMib);
    appendBreakdownField(line, "graphics_mib", graphicsMib);
    appendBreakdownField(line, "malloc_in_use_mib", mallocInUseMib);
    appendBreakdownField(line, "malloc_allocated_bytes", mallocAllocatedBytes);
    appendBreakdownField(line, "malloc_blocks", mallocBlocks);
    appendBreakdownField(line, "malloc_peak_bytes", mallocPeakBytes);
    appendBreakdownField(line, "vm_regions", vmRegions);
    appendBreakdownField(line, "vm_reusable_bytes", vmReusableBytes);
    appendBreakdownField(line, "vm_purgeable_bytes", vmPurgeableBytes);
    appendBreakdownField(line, "vm_sample_valid", vmSampleValid ? 1 : 0);
    return line;
}

} // namespace orvane
