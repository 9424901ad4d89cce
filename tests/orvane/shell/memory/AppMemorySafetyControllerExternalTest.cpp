/*
 * Drives AppMemorySafetyController through MemorySafetyControllerWorld, which scripts footprint
 * samples, advances a fake clock, and records reports, mitigations, exits, deadline calls and
 * ledger events. The tests check that only an external hard limit latches containment. When
 * admission is closed both locally and by the helper, it reopens only after both recoveries are
 * in. prepareForExternalTermination answers from the owner's readiness and defers the exit to the
 * clock. After the supervisor is lost, a latch releases only after a quiet period and a run of
 * three qualifying samples, and later external signals latch nothing.
 */
#include "orvane/shell/memory/AppMemorySafetyController.h"

#include "tests/orvane/shell/memory/MemorySafetyControllerWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::MemorySafetyControllerWorld;
using ExternalAction = AppMemorySafetyController::DiagnosticAction;
using ExternalReason = AppMemorySafetyController::AdmissionBlockReason;
using ExternalEvent = MemorySafetyEventLedger::Event;
using ExternalLevel = AppMemoryPressureLevel;
using namespace std::chrono_literals;

// Closes local admission with three hard samples, then lets the footprint fall to the recovery threshold.
void closeLocallyThenFall(MemorySafetyControllerWorld& world) {
    world.script = {world.hard(), world.hard(), world.hard()};
    // The samples after the scripted three find the footprint at the recovery threshold; they are
    // what confirms the local recovery in the tests that call this.
    world.steadyFootprint = world.recovery();
    world.sample(3);
    ASSERT_TRUE(world.controller->stateMachine().admissionClosed());
}

TEST(AppMemorySafetyControllerExternal, OnlyAnExternalHardLimitLatchesContainmentAndOnlyOnce) {
    MemorySafetyControllerWorld world;
    world.start();
    // Normal, warning and critical each leave admission open and latch nothing.
    for (auto level : {ExternalLevel::normal, ExternalLevel::warning, ExternalLevel::critical})
        world.controller->applyExternalPressure(level);
    EXPECT_TRUE(world.controller->permitsNewWork());
    EXPECT_FALSE(world.controller->externalContainmentLatched());
    world.controller->applyExternalPressure(ExternalLevel::hardLimit);
    // The repeated hard limit is a duplicate: the count below shows it adds no second report.
    world.controller->applyExternalPressure(ExternalLevel::hardLimit);
    EXPECT_FALSE(world.controller->permitsNewWork());
    EXPECT_EQ(world.controller->admissionBlockReason(), ExternalReason::externalHard);
    ASSERT_EQ(world.reportsOf(ExternalAction::externalMeasuredHard), 1u);
    // The external report carries no measured footprint. Its peak is 100 << 20 = 104,857,600 bytes
    // (100 MiB).
    EXPECT_EQ(world.reports.back().footprint, std::nullopt);
    EXPECT_EQ(world.reports.back().peak, 100ull << 20);
}

TEST(AppMemorySafetyControllerExternal, LocalRecoveryWhileLatchedWaitsForTheHelpersRecovery) {
    MemorySafetyControllerWorld world;
    world.start();
    closeLocallyThenFall(world);
    world.controller->applyExternalPressure(ExternalLevel::hardLimit);
    // Local closure and the external latch are now both in force.
    EXPECT_EQ(world.controller->admissionBlockReason(), ExternalReason::both);
    world.sample(3); // local recovery confirmed
    EXPECT_EQ(world.reportsOf(ExternalAction::measuredRecovery), 1u);
    // The local recovery is reported, but the external latch still keeps admission closed.
    EXPECT_FALSE(world.controller->permitsNewWork());
    world.controller->acknowledgeHelperMeasuredRecovery();
    EXPECT_TRUE(world.controller->permitsNewWork());
    EXPECT_FALSE(world.controller->externalContainmentLatched());
}

TEST(AppMemorySafetyControllerExternal, HelperRecoveryWhileLocallyClosedWaitsForLocalRecovery) {
    MemorySafetyControllerWorld world;
    world.start();
    closeLocallyThenFall(world);
    world.controller->applyExternalPressure(ExternalLevel::hardLimit);
    world.controller->acknowledgeHelperMeasuredRecovery();
    // The acknowledgement clears the latch at once, yet the local closure still blocks new work
    // until the three samples below.
    EXPECT_FALSE(world.controller->externalContainmentLatched());
    EXPECT_FALSE(world.controller->permitsNewWork());
    world.sample(3);
    EXPECT_TRUE(world.controller->permitsNewWork());
}

TEST(AppMemorySafetyControllerExternal, PreparationAnswersFromTheOwnersReadiness) {
    struct Case {
        const char* name;
        bool enforceDeadline;
        bool confirmsDeadline;
        bool mayExit;
        bool answer;
    };
    // The answer is true only when the owner may exit and, if a deadline is enforced, the owner
    // also confirms it. The first case shows that readiness without confirmation is not enough.
    const Case cases[] = {
        {"deadline enforced, not confirmed", true, false, true, false},
        {"deadline enforced and confirmed, owner ready", true, true, true, true},
        {"no deadline, owner not ready", false, false, false, false},
        {"no deadline, owner ready", false, false, true, true},
    };
    for (const auto& c : cases) {
        MemorySafetyControllerWorld world;
        world.start();
        world.ownerConfirmsDeadline = c.confirmsDeadline;
        world.ownerMayExit = c.mayExit;
        EXPECT_EQ(world.controller->prepareForExternalTermination(c.enforceDeadline), c.answer) << c.name;
        // The exit is scheduled on the fake clock, so none has happened when the answer returns;
        // runUntilIdle then runs it.
        EXPECT_EQ(world.exits, 0) << c.name << ": the answer goes out before the exit starts";
        world.time.runUntilIdle();
        EXPECT_EQ(world.exits, c.answer ? 1 : 0) << c.name;
        // Whatever the answer, preparation latches containment, closes admission and applies
        // exactly one hard-limit mitigation.
        EXPECT_TRUE(world.controller->externalContainmentLatched()) << c.name;
        EXPECT_FALSE(world.controller->permitsNewWork()) << c.name;
        EXPECT_EQ(world.mitigations, std::vector{ExternalLevel::hardLimit}) << c.name;
        EXPECT_EQ(world.deadlineCalls, c.enforceDeadline ? 1 : 0) << c.name;
    }
}

TEST(AppMemorySafetyControllerExternal, ASecondReadyPreparationAnswersTrueButExitsOnce) {
    MemorySafetyControllerWorld world;
    world.ownerMayExit = true;
    world.start();
    EXPECT_TRUE(world.controller->prepareForExternalTermination(false));
    world.time.runUntilIdle();
    // The repeated preparation still answers true but adds no second exit, report or ledger entry.
    EXPECT_TRUE(world.controller->prepareForExternalTermination(false));
    world.time.runUntilIdle();
    EXPECT_EQ(world.exits, 1);
    EXPECT_EQ(world.reportsOf(ExternalAction::externalMeasuredHard), 1u);
    EXPECT_EQ(world.ledgerCount(ExternalEvent::controlledExit), 1);
}

TEST(AppMemorySafetyControllerExternal, LossWhileLatchedReleasesAfterThreeQuietSamplesTwentySecondsLater) {
    MemorySafetyControllerWorld world;
    world.start();
    world.controller->applyExternalPressure(ExternalLevel::hardLimit);
    world.controller->markExternalSupervisorUnavailable();
    EXPECT_EQ(world.reportsOf(ExternalAction::externalUnavailable), 1u);
    // The samples here are 5 s apart, so the quiet period of 20 s is what holds the latch after
    // the run of three.
    world.sample(3); // three qualifying samples, but only 15 s after the loss
    EXPECT_TRUE(world.controller->externalContainmentLatched());
    EXPECT_FALSE(world.controller->permitsNewWork());
    world.sample(1); // 20 s
    EXPECT_FALSE(world.controller->externalContainmentLatched());
    EXPECT_TRUE(world.controller->permitsNewWork());
    ASSERT_EQ(world.reportsOf(ExternalAction::externalLostLocalRecovery), 1u);
    // This report carries the sampled footprint, unlike the external report in the first test.
    EXPECT_EQ(world.reports.back().footprint, 100ull << 20);
}

TEST(AppMemorySafetyControllerExternal, LossRecoveryNeedsThreeQualifyingSamplesInARow) {
    MemorySafetyControllerWorld world;
    world.start();
    world.controller->applyExternalPressure(ExternalLevel::hardLimit);
    world.controller->markExternalSupervisorUnavailable();
    world.time.advance(30s); // the quiet period has passed; six samples ran meanwhile
    // This hard limit comes after the loss and latches nothing again.
    world.controller->applyExternalPressure(ExternalLevel::hardLimit);
    EXPECT_FALSE(world.controller->externalContainmentLatched());

    MemorySafetyControllerWorld broken;
    broken.start();
    broken.controller->applyExternalPressure(ExternalLevel::hardLimit);
    broken.controller->markExternalSupervisorUnavailable();
    // The third entry, recovery + 1, breaks the run. After five samples (25 s), no run of three
    // has formed, and the sixth sample (30 s) still falls short. The run completes at the seventh
    // sample, 35 s after the loss.
    broken.script = {broken.recovery(), broken.recovery(), broken.recovery() + 1, std::nullopt, broken.recovery()};
    broken.sample(5); // 25 s after the loss, but no run of three
    EXPECT_TRUE(broken.controller->externalContainmentLatched());
    broken.sample(1);
    EXPECT_TRUE(broken.controller->externalContainmentLatched());
    broken.sample(1);
    EXPECT_FALSE(broken.controller->externalContainmentLatched());
}

TEST(AppMemorySafetyControllerExternal, LossWhileNotLatchedIsReportedOnceAndNothingLatchesAfterwards) {
    MemorySafetyControllerWorld world;
    world.start();
    world.controller->markExternalSupervisorUnavailable();
    // The second call is a duplicate: there is one report and one ledger entry.
    world.controller->markExternalSupervisorUnavailable();
    EXPECT_EQ(world.reportsOf(ExternalAction::externalUnavailable), 1u);
    EXPECT_EQ(world.ledgerCount(ExternalEvent::monitorFailure), 1);
    world.controller->applyExternalPressure(ExternalLevel::hardLimit);
    EXPECT_FALSE(world.controller->externalContainmentLatched());
    EXPECT_TRUE(world.controller->permitsNewWork());
    // Once the supervisor is lost, rebinding is ignored.
    world.controller->markExternalSupervisorBound();
    EXPECT_FALSE(world.controller->externalSupervisorBound());
}

TEST(AppMemorySafetyControllerExternal, PreparationAfterTheLossAnswersFalseWithoutTouchingAnything) {
    MemorySafetyControllerWorld world;
    world.ownerMayExit = true;
    world.start();
    world.controller->markExternalSupervisorUnavailable();
    const auto reports = world.reports.size();
    // The owner is ready, yet preparation after the loss answers false and leaves reports,
    // mitigations, admission and exits as they were.
    EXPECT_FALSE(world.controller->prepareForExternalTermination(true));
    world.time.runUntilIdle();
    EXPECT_EQ(world.reports.size(), reports);
    EXPECT_TRUE(world.mitigations.empty());
    EXPECT_TRUE(world.controller->permitsNewWork());
    EXPECT_EQ(world.exits, 0);
}

} // namespace
} // namespace orvane
