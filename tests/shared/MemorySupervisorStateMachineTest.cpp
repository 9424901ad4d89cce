/*
 * Checks the pressure state machine, which compares footprint samples with warning, critical, hard
 * and recovery thresholds. Each record reports a level only when the level changes, together with
 * whether containment is newly requested. A sample equal to a threshold reaches it, but the hard
 * limit needs three hard samples in a row, and containment is requested on the first such run
 * only. A sampler failure breaks the run without changing the level, and thresholds out of order
 * stop the process at construction.
 */
#include "shared/MemorySupervisorStateMachine.h"

#include <gtest/gtest.h>

#include <vector>

using orvane::MemorySupervisorPressureLevel;
using orvane::MemorySupervisorStateMachine;
using orvane::MemorySupervisorThresholds;
using StateMachineResult = MemorySupervisorStateMachine::RecordResult;

namespace {

// warning 500, critical 750, hard 1000, recovery 875.
const MemorySupervisorThresholds kStateMachineThresholds{500, 750, 1000, 875};
constexpr std::uint64_t kStateMachineHard = 1000;

// Expected result of a sample that changes the level; request says whether containment is newly
// asked for.
StateMachineResult change(MemorySupervisorPressureLevel level, bool request = false) {
    return StateMachineResult{level, request};
}
// Value-initialised result, which is what record returns when the level does not change.
const StateMachineResult kNoChange{};

} // namespace

TEST(MemorySupervisorStateMachine, ThresholdValuesCountAsReachedAndLevelsAreReportedOnlyWhenTheyChange) {
    MemorySupervisorStateMachine machine(kStateMachineThresholds);
    EXPECT_EQ(machine.record(499), kNoChange);
    EXPECT_EQ(machine.record(500), change(MemorySupervisorPressureLevel::warning));
    EXPECT_EQ(machine.record(749), kNoChange);
    EXPECT_EQ(machine.record(750), change(MemorySupervisorPressureLevel::critical));
    // Falling levels are reported too, here straight from critical to normal.
    EXPECT_EQ(machine.record(0), change(MemorySupervisorPressureLevel::normal));
    EXPECT_EQ(machine.level(), MemorySupervisorPressureLevel::normal);
}

TEST(MemorySupervisorStateMachine, TheThirdConsecutiveHardSampleReachesTheLimitAndRequestsContainmentOnce) {
    MemorySupervisorStateMachine machine(kStateMachineThresholds);
    // A single hard sample only reaches critical, because the hard limit waits for a run of three.
    EXPECT_EQ(machine.record(kStateMachineHard), change(MemorySupervisorPressureLevel::critical));
    EXPECT_EQ(machine.record(kStateMachineHard), kNoChange);
    EXPECT_EQ(machine.record(kStateMachineHard), change(MemorySupervisorPressureLevel::hardLimit, true));
    EXPECT_EQ(machine.record(kStateMachineHard), kNoChange);
    EXPECT_EQ(machine.hardSamples(), 3);
    EXPECT_TRUE(machine.containmentRequested());
}

TEST(MemorySupervisorStateMachine, ASampleBelowHardRestartsTheRun) {
    MemorySupervisorStateMachine machine(kStateMachineThresholds);
    // 999 is one below hard, so the run restarts after two hard samples and the next two reach
    // only two. The sixth sample, third in the new run, makes the request.
    const std::vector<std::uint64_t> samples{kStateMachineHard, kStateMachineHard, 999, kStateMachineHard,
                                             kStateMachineHard};
    for (std::uint64_t sample : samples)
        EXPECT_FALSE(machine.record(sample).containmentNewlyRequested);
    EXPECT_TRUE(machine.record(kStateMachineHard).containmentNewlyRequested);
}

TEST(MemorySupervisorStateMachine, AfterARequestTheLimitIsReportedAgainButNeverRequestedAgain) {
    MemorySupervisorStateMachine machine(kStateMachineThresholds);
    for (int i = 0; i < 3; ++i)
        (void)machine.record(kStateMachineHard);
    // 800 leaves the hard limit for critical. The next run of three reports hardLimit again, but
    // with no new request, since containment is asked for once only.
    EXPECT_EQ(machine.record(800), change(MemorySupervisorPressureLevel::critical));
    EXPECT_EQ(machine.record(kStateMachineHard), kNoChange);
    EXPECT_EQ(machine.record(kStateMachineHard), kNoChange);
    EXPECT_EQ(machine.record(kStateMachineHard), change(MemorySupervisorPressureLevel::hardLimit, false));
}

TEST(MemorySupervisorStateMachine, ASamplerFailureBreaksTheHardRunButKeepsTheLevel) {
    MemorySupervisorStateMachine machine(kStateMachineThresholds);
    (void)machine.record(kStateMachineHard);
    (void)machine.record(kStateMachineHard);
    // The two hard samples so far are forgotten, so three more are needed, while the level stays
    // critical.
    machine.noteSamplerFailure();
    EXPECT_EQ(machine.level(), MemorySupervisorPressureLevel::critical);
    EXPECT_EQ(machine.record(kStateMachineHard), kNoChange);
    EXPECT_EQ(machine.record(kStateMachineHard), kNoChange);
    EXPECT_EQ(machine.record(kStateMachineHard), change(MemorySupervisorPressureLevel::hardLimit, true));
}

TEST(MemorySupervisorStateMachineDeathTest, ThresholdsOutOfOrderStopTheProcessWithAMessage) {
    // Default thresholds and a recovery equal to hard both fail the ordering check and end the
    // process. Each pattern is matched against the dying process's error output.
    EXPECT_DEATH(MemorySupervisorStateMachine(MemorySupervisorThresholds{}), "thresholds must satisfy");
    EXPECT_DEATH(MemorySupervisorStateMachine(MemorySupervisorThresholds{500, 750, 1000, 1000}),
                 "fatal programming error");
}
