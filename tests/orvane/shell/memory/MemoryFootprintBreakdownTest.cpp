/*
 * Builds footprint breakdowns from allocator statistics and an optional VM record, and checks the
 * log line they produce. The checks cover the order of keys, which keys are dropped for short or
 * missing VM records, and how negative ledger values are clamped. A final test measures the
 * running Linux process.
 */
#include "orvane/shell/memory/MemoryFootprintBreakdown.h"

#include "platform/SystemState.h"
#include "platform/linux/LinuxSystemState.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The word count decides which fields of the record count. With 93 words every entry is logged.
// With 40 the graphics entry is dropped. With 31 all VM entries are dropped and vm_sample_valid is
// 0. The 12,345 extra bytes on internal vanish because values are logged in whole MiB, rounded
// down. Graphics adds the footprint and its compressed part: 10 MiB + 2 MiB + 7 bytes logs as 12.
platform::TaskVmInfo breakdownVmInfo(std::uint32_t words) {
    platform::TaskVmInfo info;
    info.wordCount = words;
    info.internalBytes = (412ull << 20) + 12345;
    info.compressedBytes = 37ull << 20;
    info.regionCount = 1200;
    info.reusableBytes = 1048576;
    info.purgeableVolatileResidentBytes = 0;
    info.graphicsFootprintBytes = 10ll << 20;
    info.graphicsFootprintCompressedBytes = (2ll << 20) + 7;
    return info;
}

// The log line shows these values as malloc_blocks, malloc_in_use_mib, malloc_peak_bytes and
// malloc_allocated_bytes.
const platform::MallocStatistics kBreakdownAllocator{81234, 150ull << 20, 180000000, 201326592};

TEST(MemoryFootprintBreakdown, AFullRecordListsElevenKeysInOrder) {
    MemoryFootprintBreakdown breakdown(kBreakdownAllocator, breakdownVmInfo(93));
    EXPECT_EQ(breakdown.logFields(),
              "internal_mib=412 compressed_mib=37 graphics_mib=12 malloc_in_use_mib=150 "
              "malloc_allocated_bytes=201326592 malloc_blocks=81234 malloc_peak_bytes=180000000 vm_regions=1200 "
              "vm_reusable_bytes=1048576 vm_purgeable_bytes=0 vm_sample_valid=1");
}

TEST(MemoryFootprintBreakdown, ShortOrMissingVmRecordsLeaveTheirEntriesOut) {
    struct Case {
        std::optional<platform::TaskVmInfo> vm;
        const char* line;
    };
    const Case cases[] = {
        {breakdownVmInfo(40),
         "internal_mib=412 compressed_mib=37 malloc_in_use_mib=150 malloc_allocated_bytes=201326592 "
         "malloc_blocks=81234 malloc_peak_bytes=180000000 vm_regions=1200 vm_reusable_bytes=1048576 "
         "vm_purgeable_bytes=0 vm_sample_valid=1"},
        {breakdownVmInfo(31),
         "malloc_in_use_mib=150 malloc_allocated_bytes=201326592 malloc_blocks=81234 malloc_peak_bytes=180000000 "
         "vm_sample_valid=0"},
        {std::nullopt,
         "malloc_in_use_mib=150 malloc_allocated_bytes=201326592 malloc_blocks=81234 malloc_peak_bytes=180000000 "
         "vm_sample_valid=0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryFootprintBreakdown(kBreakdownAllocator, c.vm).logFields(), c.line);
}

// A graphics footprint of -5 counts as zero, so only the 3 MiB compressed part remains. A region
// count of -1 becomes 0.
TEST(MemoryFootprintBreakdown, NegativeLedgerValuesCountAsZero) {
    auto info = breakdownVmInfo(93);
    info.graphicsFootprintBytes = -5;
    info.graphicsFootprintCompressedBytes = 3ll << 20;
    info.regionCount = -1;
    MemoryFootprintBreakdown breakdown({}, info);
    EXPECT_EQ(breakdown.graphicsMib, 3u);
    EXPECT_EQ(breakdown.vmRegions, 0u);
    EXPECT_EQ(breakdown.mallocBlocks, std::nullopt); // an allocator value the platform cannot tell is left out
}

// On Linux the VM sample is valid, with regions and allocator usage present, but no graphics
// figure is available.
TEST(MemoryFootprintBreakdown, TheRealProcessYieldsAValidVmSample) {
    platform::linux_host::LinuxSystemState system;
    const auto breakdown = MemoryFootprintBreakdown::measure(system);
    EXPECT_TRUE(breakdown.vmSampleValid);
    EXPECT_GT(breakdown.vmRegions.value_or(0), 0u);
    EXPECT_TRUE(breakdown.mallocInUseMib);
    EXPECT_EQ(breakdown.graphicsMib, std::nullopt);
}

} // namespace
} // namespace orvane
