/*
 * Tests the milestone counters: count reports true when the new value is a power of two, a changed
 * generation resets every counter, and a counter stops at its limit.
 */
#include "orvane/account/AutomaticAnonymousBootstrapMilestones.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

using MilestoneCounter = AutomaticAnonymousBootstrapMilestones::Counter;

TEST(AutomaticAnonymousBootstrapMilestones, PowersOfTwoAreMilestonesAndANewGenerationStartsOver) {
    AutomaticAnonymousBootstrapMilestones milestones;
    std::vector<int> logged;
    for (int observation = 1; observation <= 20; ++observation) {
        if (milestones.count(MilestoneCounter::bearerNotReadyObservations, 3)) {
            logged.push_back(observation);
        }
    }
    // Twenty observations report at 1, 2, 4, 8 and 16.
    EXPECT_EQ(logged, (std::vector{1, 2, 4, 8, 16}));
    EXPECT_EQ(milestones.value(MilestoneCounter::bearerNotReadyObservations), 20u);
    // Generation 4 differs from 3, so every counter restarts and attemptsStarted reaches 1, itself
    // a milestone.
    EXPECT_TRUE(milestones.count(MilestoneCounter::attemptsStarted, 4)); // a reset: every counter starts at 0
    EXPECT_EQ(milestones.value(MilestoneCounter::bearerNotReadyObservations), 0u);
    EXPECT_EQ(milestones.generation, 4u);
}

TEST(AutomaticAnonymousBootstrapMilestones, ACounterStopsAtTheLimitWhichIsNeverAMilestone) {
    AutomaticAnonymousBootstrapMilestones milestones;
    milestones.counterLimit = 4;
    std::vector<bool> results;
    for (int observation = 1; observation <= 6; ++observation) {
        results.push_back(milestones.count(MilestoneCounter::budgetExhaustedObservations, 0));
    }
    // With a limit of 4, counts 1 and 2 report, 3 is no power of two, 4 is the limit and never
    // reports, and later calls stay at 4.
    EXPECT_EQ(results, (std::vector{true, true, false, false, false, false}));
    EXPECT_EQ(milestones.value(MilestoneCounter::budgetExhaustedObservations), 4u);
}

} // namespace
} // namespace orvane
