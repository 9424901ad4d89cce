/*
 * Checks how thresholds derive from physical memory, all by integer division. Hard is an eighth of
 * memory capped at 1 GiB; warning is half of hard, critical three quarters of it and recovery
 * seven eighths. isOrdered requires warning < critical < hard and recovery < hard.
 */
#include "shared/MemorySupervisorThresholds.h"

#include <gtest/gtest.h>

using orvane::MemorySupervisorThresholds;

namespace {

constexpr std::uint64_t kThresholdsGiB = 1'073'741'824;

struct ThresholdsCase {
    std::uint64_t physical;
    MemorySupervisorThresholds expected;
};

} // namespace

TEST(MemorySupervisorThresholds, DeriveFromPhysicalMemoryWithTheHardLimitCappedAtOneGibibyte) {
    // At 8 GiB the hard threshold reaches its 1 GiB cap, so larger memories give the same
    // thresholds. UINT64_MAX shows the derivation does not overflow.
    const ThresholdsCase cases[] = {
        {4 * kThresholdsGiB, {268'435'456, 402'653'184, 536'870'912, 469'762'048}},
        {6 * kThresholdsGiB, {402'653'184, 603'979'776, 805'306'368, 704'643'072}},
        {8 * kThresholdsGiB, {536'870'912, 805'306'368, 1'073'741'824, 939'524'096}},
        {64 * kThresholdsGiB, {536'870'912, 805'306'368, 1'073'741'824, 939'524'096}},
        {UINT64_MAX, {536'870'912, 805'306'368, 1'073'741'824, 939'524'096}},
        // Integer division drops fractions: hard 12, warning 6, critical 9, recovery 10.
        {100, {6, 9, 12, 10}},
    };
    for (const auto& c : cases) {
        const auto thresholds = MemorySupervisorThresholds::forPhysicalMemory(c.physical);
        EXPECT_EQ(thresholds, c.expected) << c.physical;
        EXPECT_TRUE(thresholds.isOrdered()) << c.physical;
    }
}

TEST(MemorySupervisorThresholds, MemoryOfZeroGivesThresholdsThatAreNotOrdered) {
    // Zero bytes gives every threshold 0, so none of the required steps is strict.
    EXPECT_FALSE(MemorySupervisorThresholds::forPhysicalMemory(0).isOrdered());
    EXPECT_FALSE(MemorySupervisorThresholds::forPhysicalMemory(16).isOrdered()); // hard 2: warning = critical = 1
}

TEST(MemorySupervisorThresholds, OrderingRequiresStrictStepsUpToHardAndRecoveryBelowHard) {
    // Only recovery below hard is required, so recovery 0 with hard 3 is ordered.
    EXPECT_TRUE((MemorySupervisorThresholds{1, 2, 3, 0}).isOrdered()); // recovery may lie below warning
    EXPECT_FALSE((MemorySupervisorThresholds{2, 2, 3, 0}).isOrdered());
    EXPECT_FALSE((MemorySupervisorThresholds{1, 3, 3, 0}).isOrdered());
    EXPECT_FALSE((MemorySupervisorThresholds{1, 2, 3, 3}).isOrdered());
}
