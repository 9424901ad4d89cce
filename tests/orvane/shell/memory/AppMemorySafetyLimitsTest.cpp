/*
 * Checks how the standard limits are derived from physical memory size, and which changes to
 * individual fields make a set of limits invalid.
 */
#include "orvane/shell/memory/AppMemorySafetyLimits.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// One GiB, 2^30 bytes.
constexpr std::uint64_t kLimitsGiB = std::uint64_t{1} << 30;

// The expected values follow from the table: hard is physical memory divided by 8 and capped at 1
// GiB; warning, critical and recovery are one half, three quarters and seven eighths of hard, each
// rounded down. For 4 GiB, hard is 536,870,912 and recovery is 469,762,048. For 8 GiB minus 1
// byte, hard is 1,073,741,823 and critical is 805,306,367. At 8 GiB and 64 GiB the cap gives the
// same values.
TEST(AppMemorySafetyLimits, StandardThresholdsFollowPhysicalMemory) {
    struct Case {
        std::uint64_t physical;
        std::uint64_t hard, warning, critical, recovery;
    };
    const Case cases[] = {
        {4 * kLimitsGiB, 536'870'912, 268'435'456, 402'653'184, 469'762'048},
        {6 * kLimitsGiB, 805'306'368, 402'653'184, 603'979'776, 704'643'072},
        {8 * kLimitsGiB, 1'073'741'824, 536'870'912, 805'306'368, 939'524'096},
        {64 * kLimitsGiB, 1'073'741'824, 536'870'912, 805'306'368, 939'524'096},
        // An eighth that does not divide evenly drops the remainder, and each fraction is of the capped hard value.
        {8 * kLimitsGiB - 1, 1'073'741'823, 536'870'911, 805'306'367, 939'524'095},
        // A memory size that cannot be read gives the ceiling, not thresholds of zero.
        {0, 1'073'741'824, 536'870'912, 805'306'368, 939'524'096},
    };
    for (const auto& c : cases) {
        const auto limits = AppMemorySafetyLimits::standard(c.physical);
        EXPECT_EQ(limits.hardFootprintBytes, c.hard) << c.physical;
        EXPECT_EQ(limits.warningFootprintBytes, c.warning) << c.physical;
        EXPECT_EQ(limits.criticalFootprintBytes, c.critical) << c.physical;
        EXPECT_EQ(limits.recoveryFootprintBytes, c.recovery) << c.physical;
        EXPECT_EQ(limits.samplesBeforeHardLimit, 3);
        EXPECT_EQ(limits.samplesBeforeRecovery, 3);
        EXPECT_EQ(limits.samplerFailuresBeforeFailClosed, 3);
        EXPECT_TRUE(limits.isValid()) << c.physical;
    }
}

// Each case breaks one rule of a valid standard set: warning below critical, critical below hard,
// recovery below hard, and positive sample counts. A negative failure count is also refused.
TEST(AppMemorySafetyLimits, OrderingAndCountsDecideValidity) {
    const auto standard = AppMemorySafetyLimits::standard(16 * kLimitsGiB);
    struct Case {
        const char* name;
        void (*change)(AppMemorySafetyLimits&);
    };
    const Case cases[] = {
        {"warning equals critical",
         [](AppMemorySafetyLimits& l) { l.warningFootprintBytes = l.criticalFootprintBytes; }},
        {"critical equals hard", [](AppMemorySafetyLimits& l) { l.criticalFootprintBytes = l.hardFootprintBytes; }},
        {"recovery equals hard", [](AppMemorySafetyLimits& l) { l.recoveryFootprintBytes = l.hardFootprintBytes; }},
        {"no hard samples", [](AppMemorySafetyLimits& l) { l.samplesBeforeHardLimit = 0; }},
        {"no recovery samples", [](AppMemorySafetyLimits& l) { l.samplesBeforeRecovery = 0; }},
        {"no failure samples", [](AppMemorySafetyLimits& l) { l.samplerFailuresBeforeFailClosed = -1; }},
    };
    for (const auto& c : cases) {
        auto limits = standard;
        c.change(limits);
        EXPECT_FALSE(limits.isValid()) << c.name;
    }
    // Recovery is checked only against hard, so a recovery value of zero still passes.
    auto lowRecovery = standard;
    lowRecovery.recoveryFootprintBytes = 0; // recovery needs no ordering against warning or critical
    EXPECT_TRUE(lowRecovery.isValid());
}

} // namespace
} // namespace orvane
