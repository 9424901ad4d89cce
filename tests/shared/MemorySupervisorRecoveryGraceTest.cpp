/*
 * Checks the recovery grace, which starts at an uptime in seconds and returns wait, contain or
 * measuredRecovery for each sample. A footprint above the recovery threshold contains once 30
 * seconds have passed since the start. Three footprints in a row at or below the threshold measure
 * a recovery. A clock reading before the start, or a sampler failure, resets the low count.
 */
#include "shared/MemorySupervisorRecoveryGrace.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using orvane::MemorySupervisorRecoveryGrace;
using GraceVerdict = MemorySupervisorRecoveryGrace::Verdict;

namespace {

constexpr std::uint64_t kGraceRecovery = 875;
// Above the recovery threshold, so it counts as a high sample.
constexpr std::uint64_t kGraceHigh = 900;
constexpr std::uint64_t kGraceLow = 875; // equal to the recovery threshold counts as low

} // namespace

TEST(MemorySupervisorRecoveryGrace, AHighSampleContainsOnlyOnceThirtySecondsHavePassed) {
    MemorySupervisorRecoveryGrace grace(100.0);
    EXPECT_EQ(grace.evaluate(kGraceHigh, 100.0, kGraceRecovery), GraceVerdict::wait);
    EXPECT_EQ(grace.evaluate(kGraceHigh, 129.9, kGraceRecovery), GraceVerdict::wait);
    // 130.0 is exactly 30 seconds after the start at 100.0, so the bound is inclusive, while 129.9
    // still waits.
    EXPECT_EQ(grace.evaluate(kGraceHigh, 130.0, kGraceRecovery), GraceVerdict::contain);
}

TEST(MemorySupervisorRecoveryGrace, ThreeLowSamplesInARowMeasureARecovery) {
    struct Step {
        std::uint64_t footprint;
        GraceVerdict expected;
    };
    // In the first case the high third sample breaks the run, so the two low samples after it
    // reach a count of only two and still wait.
    const std::vector<std::pair<const char*, std::vector<Step>>> cases{
        {"interrupted runs",
         {{kGraceLow, GraceVerdict::wait},
          {kGraceLow, GraceVerdict::wait},
          {kGraceHigh, GraceVerdict::wait},
          {kGraceLow, GraceVerdict::wait},
          {kGraceLow, GraceVerdict::wait}}},
        {"three in a row",
         {{kGraceLow, GraceVerdict::wait},
          {kGraceLow, GraceVerdict::wait},
          {kGraceLow, GraceVerdict::measuredRecovery}}},
    };
    for (const auto& [name, steps] : cases) {
        MemorySupervisorRecoveryGrace grace(100.0);
        double uptime = 100.0;
        for (const Step& step : steps) {
            // Five seconds per step keeps every sample short of the 30-second mark, so a high
            // sample here only waits.
            uptime += 5.0;
            EXPECT_EQ(grace.evaluate(step.footprint, uptime, kGraceRecovery), step.expected) << name;
        }
    }
}

TEST(MemorySupervisorRecoveryGrace, AClockBeforeTheStartOrASamplerFailureRestartsTheLowCount) {
    MemorySupervisorRecoveryGrace grace(100.0);
    EXPECT_EQ(grace.evaluate(kGraceLow, 101.0, kGraceRecovery), GraceVerdict::wait);
    // 99.0 lies before the start at 100.0, so the low count drops to zero even though the
    // footprint is low.
    EXPECT_EQ(grace.evaluate(kGraceLow, 99.0, kGraceRecovery), GraceVerdict::wait);
    EXPECT_EQ(grace.lowSamples(), 0);
    EXPECT_EQ(grace.evaluate(kGraceLow, 102.0, kGraceRecovery), GraceVerdict::wait);
    EXPECT_EQ(grace.evaluate(kGraceLow, 103.0, kGraceRecovery), GraceVerdict::wait);
    // After the samples at 102 and 103 the count stands at two. The failure clears it, so the
    // sample at 104 waits instead of measuring a recovery, and the start stays at 100.
    grace.noteSamplerFailure();
    EXPECT_EQ(grace.startedAt(), 100.0);
    EXPECT_EQ(grace.evaluate(kGraceLow, 104.0, kGraceRecovery), GraceVerdict::wait);
}
