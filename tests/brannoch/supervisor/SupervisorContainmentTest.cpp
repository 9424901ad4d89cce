/*
 * Drives SupervisorSession through containment inside SupervisorTestWorld, whose simulated clock,
 * processes, launches and supervisor folder let a test move time forward and inspect the result.
 * Each test binds at 2 GiB and runs to the 45 s tick where containment begins, then steers how the
 * application answers the finalization requests and how it reacts to being terminated. The
 * timeline fixed here: a yes writes the recovery receipt at once, the termination signal follows 3
 * s later, a task-based termination follows if the process survives the signal, and a relaunch
 * depends on the build, the restart budget and the code on disk. The helper's exit status, 0 or 1,
 * records how containment ended.
 */
#include "brannoch/supervisor/SupervisorSession.h"

#include "SupervisorTestWorld.h"
#include "shared/MemorySupervisorRecoveryReceipt.h"
#include "shared/PrivateFileRead.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using brannoch::testing::applicationCode;
using brannoch::testing::kApplicationPid;
using brannoch::testing::kWorldGeneration;
using brannoch::testing::kWorldGiB;
using brannoch::testing::SupervisorTestWorld;
using orvane::MemorySupervisorRecoveryReceipt;
using orvane::platform::sim::SimLaunchScript;
using namespace std::chrono_literals;

namespace {

// Binds at 2 GiB and runs to the tick at 45 s that begins containment (the grace started at 15 s).
void runToContainment(SupervisorTestWorld& world) {
    world.bindWithFootprint(2 * kWorldGiB);
    world.time().advance(45s);
    ASSERT_TRUE(world.listener().session()->containmentStarted());
}

std::optional<MemorySupervisorRecoveryReceipt> writtenReceipt(const SupervisorTestWorld& world) {
    // The receipt is read as a private file of at most 2048 bytes; if it is missing, unreadable or
    // fails to decode, the result is nullopt.
    const auto bytes = orvane::readPrivateFile(world.supervisorFolder() / "recovery-v1.json", 2048);
    return bytes ? MemorySupervisorRecoveryReceipt::decode(*bytes) : std::nullopt;
}

int terminationSignals(SupervisorTestWorld& world) {
    // Dereferences the process record unchecked, so the application process must still be known to
    // the world.
    return world.world().process(kApplicationPid)->terminationSignals;
}

} // namespace

TEST(SupervisorContainment, AnApplicationThatAgreesIsTerminatedAndRelaunchedWithAReceipt) {
    SupervisorTestWorld world;
    world.answerFinalizationAtOnce(true);
    runToContainment(world);
    EXPECT_EQ(writtenReceipt(world), MemorySupervisorRecoveryReceipt::hardLimit(kWorldGeneration, 9, 1'073'741'824))
        << "nine samples were taken by the tick at 45 s";
    // The signal is due exactly 3 s after the yes: none at 2999 ms, one at 3000 ms.
    world.time().advance(2999ms);
    EXPECT_EQ(terminationSignals(world), 0);
    world.time().advance(1ms);
    EXPECT_EQ(terminationSignals(world), 1);
    EXPECT_FALSE(world.world().process(kApplicationPid)->alive);
    world.time().advance(3s); // the termination step finds it gone and relaunches
    ASSERT_EQ(world.world().launches().size(), 1u);
    world.time().advance(1s);
    EXPECT_EQ(world.exitStatus(), 0);
    // The budget file must hold the relaunch's wall time. It was written shortly before this
    // reading, so a 2 s tolerance allows for the gap.
    const auto wallSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(world.time().wallNow().time_since_epoch()).count();
    const auto budget = orvane::testsupport::readFile(world.supervisorFolder() / "restart-budget-v1.txt");
    EXPECT_NEAR(std::stoll(budget), wallSeconds, 2);
}

TEST(SupervisorContainment, AnApplicationThatIgnoresTheSignalIsTerminatedThroughItsTask) {
    SupervisorTestWorld world;
    world.world().changeProcess(kApplicationPid, [](auto& process) { process.exitsOnTerminationSignal = false; });
    world.answerFinalizationAtOnce(true);
    runToContainment(world);
    // 6 s after containment the signal (at 3 s) has been ignored, and the single task-based
    // termination has ended the process.
    world.time().advance(6s);
    const auto process = world.world().process(kApplicationPid);
    EXPECT_EQ(process->terminationSignals, 1);
    EXPECT_EQ(process->terminations, 1);
    EXPECT_FALSE(process->alive);
    world.time().advance(3s);
    EXPECT_EQ(world.world().launches().size(), 1u);
    EXPECT_EQ(world.exitStatus(), 0);
}

TEST(SupervisorContainment, AnApplicationThatSurvivesItsTerminationIsNotRelaunched) {
    SupervisorTestWorld world;
    world.world().changeProcess(kApplicationPid, [](auto& process) {
        process.exitsOnTerminationSignal = false;
        process.exitsOnTerminate = false;
    });
    world.answerFinalizationAtOnce(true);
    runToContainment(world);
    // When neither way of terminating works, the helper gives up with status 1 exactly 8 s after
    // containment began, without relaunching.
    world.time().advance(7999ms);
    EXPECT_EQ(world.exitStatus(), std::nullopt);
    world.time().advance(1ms);
    EXPECT_EQ(world.exitStatus(), 1);
    EXPECT_TRUE(world.world().launches().empty());
}

TEST(SupervisorContainment, ANoIsFollowedFifteenSecondsLaterByTheFinalRequest) {
    SupervisorTestWorld world;
    world.answerFinalizationAtOnce(false);
    runToContainment(world);
    // The final request follows the first by exactly 15 s. Switching the answer to yes just before
    // it arrives makes the final request succeed.
    world.time().advance(14999ms);
    EXPECT_EQ(world.finalizationRequests(), std::vector<bool>{false});
    world.answerFinalizationAtOnce(true);
    world.time().advance(1ms);
    EXPECT_EQ(world.finalizationRequests(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(writtenReceipt(world));
    world.time().advance(3s);
    EXPECT_EQ(terminationSignals(world), 1);
}

TEST(SupervisorContainment, AnApplicationThatNeverAnswersIsLeftRunning) {
    SupervisorTestWorld world;
    runToContainment(world);
    // After 15 s without an answer, both requests have gone out. The final one times out 15 s
    // later and ends the helper with 1, leaving the application alive.
    world.time().advance(15s);
    EXPECT_EQ(world.finalizationRequests(), (std::vector<bool>{false, true}));
    world.time().advance(14999ms);
    EXPECT_EQ(world.exitStatus(), std::nullopt);
    world.time().advance(1ms);
    EXPECT_EQ(world.exitStatus(), 1);
    EXPECT_TRUE(world.world().process(kApplicationPid)->alive);
    EXPECT_EQ(terminationSignals(world), 0);
    EXPECT_FALSE(writtenReceipt(world));
}

TEST(SupervisorContainment, ANoAfterTheRequestTimedOutEndsTheHelperAtOnce) {
    SupervisorTestWorld world;
    runToContainment(world);
    world.time().advance(16s); // the first request timed out at 15 s; the final one is pending
    world.answerHeldFinalization(false);
    // runUntilIdle lets the held answer be processed; the no ends the helper at once, without
    // signalling the application.
    world.time().runUntilIdle();
    EXPECT_EQ(world.exitStatus(), 1);
    EXPECT_EQ(terminationSignals(world), 0);
}

TEST(SupervisorContainment, AYesAfterTheRequestTimedOutIsIgnored) {
    SupervisorTestWorld world;
    runToContainment(world);
    world.time().advance(16s);
    // The first yes comes too late and writes no receipt; only the following yes is accepted and
    // writes it.
    world.answerHeldFinalization(true);
    world.time().runUntilIdle();
    EXPECT_FALSE(writtenReceipt(world));
    world.answerHeldFinalization(true);
    world.time().runUntilIdle();
    EXPECT_TRUE(writtenReceipt(world));
}

TEST(SupervisorContainment, AnApplicationThatQuitsAfterAgreeingGoesStraightToTheRelaunch) {
    SupervisorTestWorld world;
    world.answerFinalizationAtOnce(true);
    runToContainment(world);
    // The application exits before the 3 s signal is due, so no signal is sent and the relaunch
    // still happens.
    world.world().exitProcess(kApplicationPid);
    world.time().advance(3s);
    EXPECT_EQ(terminationSignals(world), 0);
    EXPECT_EQ(world.world().launches().size(), 1u);
    world.time().advance(1s);
    EXPECT_EQ(world.exitStatus(), 0);
}

TEST(SupervisorContainment, OnlyTheProductionBuildWithBudgetAndUnchangedCodeIsRelaunched) {
    struct RelaunchCase {
        const char* name;
        std::string identifier;
        std::function<void(SupervisorTestWorld&)> beforeRelaunch;
    };
    // Each case would otherwise relaunch, and exactly one condition differs: the build identifier,
    // a budget used 100 s ago, or different code installed under the same identifier.
    const RelaunchCase cases[] = {
        {"a development build", "com.varnel.dictation.dev", [](SupervisorTestWorld&) {}},
        {"a relaunch 100 s ago", "com.varnel.dictation",
         [](SupervisorTestWorld& world) {
             const auto now =
                 std::chrono::duration_cast<std::chrono::seconds>(world.time().wallNow().time_since_epoch()).count();
             // The budget file is made private so that only its recent time causes the refusal.
             orvane::testsupport::writeFile(world.supervisorFolder() / "restart-budget-v1.txt",
                                            std::to_string(now - 100) + "\n");
             ::chmod((world.supervisorFolder() / "restart-budget-v1.txt").c_str(), 0600);
         }},
        {"an application replaced on disk", "com.varnel.dictation",
         [](SupervisorTestWorld& world) { world.world().installCode(applicationCode("com.varnel.dictation", 0xcd)); }},
    };
    for (const RelaunchCase& c : cases) {
        SupervisorTestWorld world(applicationCode(c.identifier));
        world.answerFinalizationAtOnce(true);
        runToContainment(world);
        // Termination happens at 3 s. beforeRelaunch then changes the world before the relaunch
        // decision, which comes by 6 s.
        world.time().advance(3s);
        EXPECT_EQ(terminationSignals(world), 1) << c.name;
        c.beforeRelaunch(world);
        world.time().advance(3s);
        EXPECT_TRUE(world.world().launches().empty()) << c.name;
        // A refused relaunch still ends the helper with 0, because the application was contained.
        EXPECT_EQ(world.exitStatus(), 0) << c.name;
    }
}

TEST(SupervisorContainment, TheRelaunchedApplicationIsVerifiedUnlessItHasAlreadyEnded) {
    struct RelaunchedCase {
        const char* name;
        std::function<void(SupervisorTestWorld&, std::int32_t pid)> beforeCompletion;
        int exitStatus;
    };
    const RelaunchedCase cases[] = {
        {"it runs the application", [](SupervisorTestWorld&, std::int32_t) {}, 0},
        // Quit by its user the moment it started: the launch had checked its image, nothing is left to read.
        {"it has already ended", [](SupervisorTestWorld& world, std::int32_t pid) { world.world().exitProcess(pid); },
         0},
        {"it runs other code",
         [](SupervisorTestWorld& world, std::int32_t pid) {
             world.world().changeProcess(
                 pid, [](auto& process) { process.runningCode = applicationCode("com.varnel.dictation", 0xcd); });
         },
         1},
    };
    for (const RelaunchedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SupervisorTestWorld world;
        // beforeCompletion runs with the new process's pid before the launch completes. The lambda
        // holds world and c by reference, and both outlive the iteration.
        world.world().scriptLaunch(
            {.beforeCompletion = [&world, &c](std::int32_t pid) { c.beforeCompletion(world, pid); }});
        world.answerFinalizationAtOnce(true);
        runToContainment(world);
        world.time().advance(6s);
        ASSERT_EQ(world.world().launches().size(), 1u);
        world.time().advance(1s);
        EXPECT_EQ(world.exitStatus(), c.exitStatus);
        // Each outcome must end the helper exactly once.
        EXPECT_EQ(world.exitCount(), 1u);
    }
}

TEST(SupervisorContainment, AReceiptThatCannotBeWrittenRulesOutOnlyTheRelaunch) {
    SupervisorTestWorld world;
    // A folder of mode 0755 makes the receipt writer refuse, as RecoveryReceiptWriterTest shows.
    std::filesystem::create_directories(world.supervisorFolder());
    ::chmod(world.supervisorFolder().c_str(), 0755);
    world.answerFinalizationAtOnce(true);
    runToContainment(world);
    // Only the receipt failure differs here: termination still goes ahead, but the session rules
    // out the relaunch.
    EXPECT_FALSE(world.listener().session()->canAutoRestart());
    world.time().advance(6s);
    EXPECT_EQ(terminationSignals(world), 1);
    EXPECT_TRUE(world.world().launches().empty());
    EXPECT_EQ(world.exitStatus(), 0);
}

TEST(SupervisorContainment, ARelaunchThatNeverCompletesOrFailsEndsTheHelperWithStatusOne) {
    const SimLaunchScript scripts[] = {{.outcome = SimLaunchScript::Outcome::neverCompletes},
                                       {.outcome = SimLaunchScript::Outcome::failed}};
    for (const auto& script : scripts) {
        SupervisorTestWorld world;
        world.world().scriptLaunch(script);
        world.answerFinalizationAtOnce(true);
        runToContainment(world);
        world.time().advance(6s);
        ASSERT_EQ(world.world().launches().size(), 1u);
        // A launch that hangs and a launch that fails end the same way, with status 1 within 15 s
        // of starting.
        world.time().advance(15s);
        EXPECT_EQ(world.exitStatus(), 1);
        EXPECT_EQ(world.exitCount(), 1u);
    }
}
