/*
 * Runs the memory safety controller in a simulated world with virtual time, a scripted footprint
 * source and recorded hooks, then checks what it samples, reports, writes to the ledger and
 * decides about admission and exit. Each test builds a fresh MemorySafetyControllerWorld and
 * starts the controller. It then moves time on with sample(n), which is five seconds per step as
 * the timeline comments show, or emits platform pressure events and runs the queues until idle.
 * Expectations read back the world's counters: footprint samples, reports per diagnostic action,
 * levels passed to the mitigation hook, ledger events, and questions and exits.
 */
#include "orvane/shell/memory/AppMemorySafetyController.h"

#include "concurrency/Runtime.h"
#include "tests/orvane/shell/memory/MemorySafetyControllerWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testsupport::MemorySafetyControllerWorld;
using Action = AppMemorySafetyController::DiagnosticAction;
using Event = MemorySafetyEventLedger::Event;
using PressureLevel = AppMemoryPressureLevel;
using namespace std::chrono_literals;

TEST(AppMemorySafetyController, SamplesAtOnceOnStartThenEveryFiveSeconds) {
    MemorySafetyControllerWorld world;
    world.controller->start();
    EXPECT_EQ(world.system.footprintSamples(), 1u);
    world.time.advance(4900ms);
    EXPECT_EQ(world.system.footprintSamples(), 1u);
    world.time.advance(100ms);
    EXPECT_EQ(world.system.footprintSamples(), 2u);
    world.controller->start(); // a second start changes nothing
    world.time.advance(5s);
    EXPECT_EQ(world.system.footprintSamples(), 3u);
    EXPECT_TRUE(world.controller->isRunning());
    // 50 s at one sample per 5 s adds exactly ten, giving 3 + 10 = 13. Any extra sample would mean
    // the watchdog measured as well.
    world.time.advance(50s);
    EXPECT_EQ(world.system.footprintSamples(), 13u) << "a main thread that samples on time leaves the watchdog idle";
}

// The first periodic report comes with the sample taken on start. The next one waits until 60 s
// have passed since then: eleven steps reach 55 s and still give one report, and the twelfth step
// at 60 s gives the second.
TEST(AppMemorySafetyController, ReportsThePeriodicSampleFirstThenAtMostOncePerMinute) {
    MemorySafetyControllerWorld world;
    world.start();
    ASSERT_EQ(world.reportsOf(Action::periodicSample), 1u);
    // 100ull << 20 is 104,857,600 bytes, the world's starting footprint. With a single sample it
    // is both the current value and the peak.
    EXPECT_EQ(world.reports[0].footprint, 100ull << 20);
    EXPECT_EQ(world.reports[0].peak, 100ull << 20);
    EXPECT_EQ(world.reports[0].hardThreshold, world.hard());
    world.sample(11); // 55 s
    EXPECT_EQ(world.reportsOf(Action::periodicSample), 1u);
    world.sample(1); // 60 s
    EXPECT_EQ(world.reportsOf(Action::periodicSample), 2u);
}

// A footprint exactly at the hard threshold counts as hard. Two such samples, at 5 s and 10 s,
// keep admission open; the third closes it. The first hard sample already raises the level to
// critical, so the hook sees critical and then hardLimit, and each level is written to the ledger
// once.
TEST(AppMemorySafetyController, ALastingHardFootprintClosesAdmissionAndRecoveryReopensIt) {
    MemorySafetyControllerWorld world;
    world.start();
    world.steadyFootprint = world.hard();
    world.sample(2);
    EXPECT_TRUE(world.controller->permitsNewWork());
    world.sample(1);
    EXPECT_FALSE(world.controller->permitsNewWork());
    EXPECT_EQ(world.controller->admissionBlockReason(), AppMemorySafetyController::AdmissionBlockReason::localHard);
    ASSERT_EQ(world.reportsOf(Action::measuredHard), 1u);
    EXPECT_EQ(world.mitigations, (std::vector{PressureLevel::critical, PressureLevel::hardLimit}));
    EXPECT_EQ(world.ledgerCount(Event::critical), 1);
    EXPECT_EQ(world.ledgerCount(Event::hardLimit), 1);

    // Reopening also takes three samples at the recovery threshold. After it, the block reason
    // reads unknown again.
    world.steadyFootprint = world.recovery();
    world.sample(2);
    EXPECT_FALSE(world.controller->permitsNewWork());
    world.sample(1);
    EXPECT_TRUE(world.controller->permitsNewWork());
    EXPECT_EQ(world.reportsOf(Action::measuredRecovery), 1u);
    EXPECT_EQ(world.controller->admissionBlockReason(), AppMemorySafetyController::AdmissionBlockReason::unknown);
}

// A drop from warning back to normal does not call the mitigation hook and adds no ledger event,
// but the state machine's level still reads normal.
TEST(AppMemorySafetyController, ALevelThatFallsBackToNormalCallsNoHookAndRecordsNothing) {
    MemorySafetyControllerWorld world;
    world.start();
    world.steadyFootprint = world.limits.warningFootprintBytes;
    world.sample(1);
    EXPECT_EQ(world.mitigations, std::vector{PressureLevel::warning});
    world.steadyFootprint = 0;
    world.sample(3);
    EXPECT_EQ(world.mitigations, std::vector{PressureLevel::warning});
    EXPECT_EQ(world.ledgerCount(Event::warning), 1);
    EXPECT_EQ(world.controller->stateMachine().level(), PressureLevel::normal);
}

// Start takes the first scripted failure and the next step takes the second, so there is still no
// report. The third consecutive failure reports degraded sampling once, records one monitorFailure
// and raises the hook to critical. A fourth failure repeats nothing. Once the four scripted
// failures are used up, the next good sample reports the recovery and is then reported as a
// periodic sample.
TEST(AppMemorySafetyController, ThreeFailedMeasurementsReportDegradedSamplingOnceUntilAGoodSample) {
    MemorySafetyControllerWorld world;
    world.script = {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    world.start();
    world.sample(1);
    EXPECT_EQ(world.reportsOf(Action::samplerDegraded), 0u);
    world.sample(1);
    EXPECT_EQ(world.reportsOf(Action::samplerDegraded), 1u);
    EXPECT_TRUE(world.controller->samplerDegraded());
    EXPECT_EQ(world.ledgerCount(Event::monitorFailure), 1);
    EXPECT_EQ(world.mitigations, std::vector{PressureLevel::critical});
    EXPECT_TRUE(world.controller->permitsNewWork()); // degraded sampling does not change admission
    world.sample(1);
    EXPECT_EQ(world.reportsOf(Action::samplerDegraded), 1u);
    EXPECT_EQ(world.ledgerCount(Event::monitorFailure), 1);
    world.sample(1);
    EXPECT_EQ(world.reportsOf(Action::samplerRecovered), 1u);
    EXPECT_FALSE(world.controller->samplerDegraded());
    EXPECT_EQ(world.reports.back().action, Action::periodicSample);
}

// The run is hard, hard, failure, hard, hard. The failure resets the hard count, so the two hard
// samples after it leave admission open, and only a third consecutive one closes it.
TEST(AppMemorySafetyController, AFailedMeasurementBreaksTheHardRunAndPassesARaisedSystemLevel) {
    MemorySafetyControllerWorld world;
    world.start();
    world.script = {world.hard(), world.hard(), std::nullopt, world.hard(), world.hard()};
    world.sample(5);
    EXPECT_TRUE(world.controller->permitsNewWork());
    world.script = {world.hard()};
    world.sample(1);
    EXPECT_FALSE(world.controller->permitsNewWork());

    // Even when the footprint cannot be measured, a critical platform pressure event still reaches
    // the hook, the level and the ledger.
    MemorySafetyControllerWorld raised;
    raised.start();
    raised.script = {std::nullopt};
    raised.system.emitMemoryPressure(platform::MemoryPressure::critical);
    raised.time.runUntilIdle();
    EXPECT_EQ(raised.mitigations, std::vector{PressureLevel::critical});
    EXPECT_EQ(raised.controller->stateMachine().level(), PressureLevel::critical);
    EXPECT_EQ(raised.ledgerCount(Event::critical), 1);
}

TEST(AppMemorySafetyController, PressureEventsBeforeDeliveryAreAppliedInOrderOrMerged) {
    struct Case {
        const char* name;
        std::vector<platform::MemoryPressure> events;
        std::vector<PressureLevel> mitigations;
    };
    // Both events arrive before the queue runs. Critical then warning is applied as two hook calls
    // in order, but critical, warning, critical collapses to a single critical.
    const Case cases[] = {
        {"critical then warning",
         {platform::MemoryPressure::critical, platform::MemoryPressure::warning},
         {PressureLevel::critical, PressureLevel::warning}},
        {"critical, warning, critical",
         {platform::MemoryPressure::critical, platform::MemoryPressure::warning, platform::MemoryPressure::critical},
         {PressureLevel::critical}},
    };
    for (const auto& c : cases) {
        MemorySafetyControllerWorld world;
        world.start();
        for (auto event : c.events)
            world.system.emitMemoryPressure(event);
        world.time.runUntilIdle();
        EXPECT_EQ(world.mitigations, c.mitigations) << c.name;
    }
}

TEST(AppMemorySafetyController, AMainThreadLateToTakeDeliveryIsReportedOncePerStall) {
    MemorySafetyControllerWorld world;
    world.start();
    // Three measurements queue up; 20 s pass while the second is taken, so the third finds the first delivery still
    // untaken by the main thread.
    std::size_t measurement = 0;
    // Only the second of each run of measurements sleeps for 20 s of virtual time. A quarter of
    // the hard threshold keeps the footprint itself low, so the only mitigation seen is the
    // critical one that comes with the delay report.
    world.system.setFootprintProvider([&]() -> std::optional<std::uint64_t> {
        if (++measurement == 2)
            world.time.blockingSleep(20s);
        return world.hard() / 4;
    });
    // Resetting the counter makes each stall block again on its second measurement.
    auto stall = [&] {
        measurement = 0;
        for (int i = 0; i < 3; ++i)
            world.system.emitMemoryPressure(platform::MemoryPressure::normal);
        world.time.runUntilIdle();
    };
    stall();
    EXPECT_EQ(world.reportsOf(Action::mainActorDelayed), 1u);
    EXPECT_EQ(world.ledgerCount(Event::monitorFailure), 1);
    EXPECT_EQ(world.mitigations, std::vector{PressureLevel::critical});

    // The second stall is reported again, with a second monitorFailure, because the good sample in
    // between ended the earlier degraded state.
    world.sample(1);
    EXPECT_FALSE(world.controller->mainActorDeliveryDegraded()); // a good sample ends the report
    stall();
    EXPECT_EQ(world.reportsOf(Action::mainActorDelayed), 2u);
    EXPECT_EQ(world.ledgerCount(Event::monitorFailure), 2);
}

// The queue's clocks and queues with a main thread of its own that only the test drives: the main thread stands still
// while the queue goes on.
class StalledMainRuntime final : public concurrency::Runtime {
public:
    // Clocks, serial queues and the service scope come from the shared time. Only main() is routed
    // to the separate stalled VirtualTime, so queue work moves with world.time while main-thread
    // work runs only when the test calls stalled.runUntilIdle().
    explicit StalledMainRuntime(concurrency::VirtualTime& time) : time_(time) {}
    concurrency::Clocks& clocks() override { return time_; }
    concurrency::MainExecutor& main() override { return stalled.main(); }
    std::shared_ptr<concurrency::SerialQueue> makeSerialQueue(std::string label) override {
        return time_.makeSerialQueue(std::move(label));
    }
    concurrency::ServiceScope& scope() override { return time_.scope(); }

    // The main executor's own time. It never advances unless the test drives it directly.
    concurrency::VirtualTime stalled;

private:
    // This is a reference, so the VirtualTime it names must outlive this runtime.
    concurrency::VirtualTime& time_;
};

// The periodic sample runs on the main thread. While the main thread misses it, a watchdog on the queue measures
// instead, every 5 s once a whole interval past the main thread's leeway has gone, and the delivery the main thread
// leaves waiting is reported as before.
TEST(AppMemorySafetyController, WhileTheMainThreadMissesItsSamplesTheQueueTakesThemAndReportsTheLateDelivery) {
    MemorySafetyControllerWorld world;
    StalledMainRuntime runtime(world.time);
    // The controller is built by hand so that it can use the stalled runtime. It takes its
    // starting footprint and uptime from the world, a no-op callback and the world's ledger.
    auto controller = AppMemorySafetyController::make(
        runtime, world.system, world.limits, AppMemorySafetyController::currentPhysicalFootprint(world.system),
        AppMemorySafetyController::systemUptime(world.time), [] {}, world.ledger);
    std::vector<Action> reported;
    controller->setOnDiagnosticEvent([&](Action action, std::optional<std::uint64_t>, std::optional<std::uint64_t>,
                                         std::uint64_t) { reported.push_back(action); });
    const auto startedAt = world.time.now();
    controller->start();
    runtime.stalled.runUntilIdle(); // the first sample is delivered; from now on the main thread stands still
    ASSERT_EQ(reported, std::vector{Action::periodicSample});
    ASSERT_EQ(world.system.footprintSamples(), 1u);

    // Only the last main-thread delivery at 0 s counts. The watchdog's first measurement lands at
    // exactly 12 s, not 11.9 s, and the next one comes 5 s later, at 17 s.
    world.time.advanceTo(startedAt + 11900ms);
    EXPECT_EQ(world.system.footprintSamples(), 1u) << "the queue measured before the main thread had missed a sample";
    world.time.advanceTo(startedAt + 12s);
    EXPECT_EQ(world.system.footprintSamples(), 2u);
    world.time.advanceTo(startedAt + 17s); // its delivery waits 15 s after the main thread's last one
    EXPECT_EQ(world.system.footprintSamples(), 3u);
    // Watchdog measurements alone add no report while the main thread is stalled.
    EXPECT_EQ(reported, std::vector{Action::periodicSample});

    // Once freed, the main thread takes the deliveries that were waiting and reports the late one
    // once, with one monitorFailure.
    runtime.stalled.runUntilIdle(); // the main thread is free again
    EXPECT_EQ(reported, (std::vector{Action::periodicSample, Action::mainActorDelayed}));
    EXPECT_EQ(world.ledgerCount(Event::monitorFailure), 1);
    // Stop must also end the watchdog on the queue, so 60 s later the count is still 3.
    controller->stop();
    world.time.advance(60s);
    EXPECT_EQ(world.system.footprintSamples(), 3u) << "the watchdog outlived the stop";
}

// The hard limit becomes active on the third hard sample, at 15 s. The owner is asked 30 s into it
// (at 45 s) and gets the finalization deadline 45 s into it (at 60 s). After that the deadline
// call repeats on every sample until the owner allows the exit.
TEST(AppMemorySafetyController, ALastingHardLimitEndsTheApplicationOnceTheOwnerAllowsIt) {
    MemorySafetyControllerWorld world;
    world.start();
    world.steadyFootprint = world.hard();
    world.sample(3); // the hard limit is active from here (t = 15 s)
    world.sample(5); // 25 s in: too early to ask
    EXPECT_EQ(world.exitQuestions, 0);
    world.sample(1); // 30 s: the owner is asked and answers no
    EXPECT_EQ(world.exitQuestions, 1);
    EXPECT_EQ(world.exits, 0);
    world.sample(2); // 40 s
    EXPECT_EQ(world.deadlineCalls, 0);
    world.sample(1); // 45 s: the owner receives the finalization deadline
    EXPECT_EQ(world.deadlineCalls, 1);
    EXPECT_EQ(world.exits, 0);
    world.sample(1); // not confirmed: asked again
    EXPECT_EQ(world.deadlineCalls, 2);
    world.ownerMayExit = true;
    world.sample(1);
    EXPECT_EQ(world.exits, 1);
    EXPECT_TRUE(world.controller->terminationRequested());
    EXPECT_EQ(world.reportsOf(Action::controlledExit), 1u);
    EXPECT_EQ(world.ledgerCount(Event::controlledExit), 1);
    // A controlled exit leaves the recovery notice flag set in the defaults store.
    EXPECT_EQ(world.defaults->boolValue(MemorySafetyEventLedger::kRecoveryNoticePendingKey), true);
    world.sample(4);
    EXPECT_EQ(world.exits, 1); // at most once per process
}

// Samples run at 5, 10 and 15 s, where the limit becomes active, then 20 and 25 s, with the
// failure at 30 s. The run starts over at 35 s and becomes active again at 45 s, so the exit waits
// until 75 s, 30 s into the new episode. Because the owner allows it at the first question, the
// exit needs no deadline step.
TEST(AppMemorySafetyController, AFailedMeasurementDuringTheHardLimitRestartsTheThirtySecondClock) {
    MemorySafetyControllerWorld world;
    world.ownerMayExit = true;
    world.start();
    world.script = {world.hard(), world.hard(), world.hard(), world.hard(), world.hard(), std::nullopt};
    world.steadyFootprint = world.hard();
    world.sample(6); // the episode started at 15 s and ended with the failure at 30 s
    EXPECT_EQ(world.exits, 0);
    world.sample(3); // 45 s: hard limit active again, a new episode starts
    world.sample(5); // 70 s: 25 s into it
    EXPECT_EQ(world.exits, 0);
    world.sample(1);
    EXPECT_EQ(world.exits, 1);
}

// While a supervisor is bound and reachable, the controller neither asks the owner nor exits, even
// after 300 s at the hard limit. Once the supervisor is marked unavailable, the next sample exits
// at once, since the episode is already well past 30 s.
TEST(AppMemorySafetyController, ABoundReachableSupervisorDecidesTheExitInstead) {
    MemorySafetyControllerWorld world;
    world.ownerMayExit = true;
    world.controller->markExternalSupervisorBound();
    world.start();
    world.steadyFootprint = world.hard();
    world.sample(60); // five minutes at the hard limit
    EXPECT_EQ(world.exits, 0);
    EXPECT_EQ(world.exitQuestions, 0);
    world.controller->markExternalSupervisorUnavailable();
    world.sample(1);
    EXPECT_EQ(world.exits, 1);
}

// With both hooks cleared, 150 s at the hard limit keeps admission closed but never ends the
// process.
TEST(AppMemorySafetyController, WithoutAnExitHookTheControllerNeverExitsOnItsOwn) {
    MemorySafetyControllerWorld world;
    world.controller->setOnPersistentHardLimit(nullptr);
    world.controller->setOnFinalizationDeadlineExceeded(nullptr);
    world.start();
    world.steadyFootprint = world.hard();
    world.sample(30);
    EXPECT_EQ(world.exits, 0);
    EXPECT_FALSE(world.controller->permitsNewWork());
}

// Stop comes before the main thread takes the delivery queued by start, so no report appears. No
// further samples are taken, and later pressure events reach no hook.
TEST(AppMemorySafetyController, StopEndsSamplingAndDropsQueuedWork) {
    MemorySafetyControllerWorld world;
    world.controller->start(); // a delivery is queued but not taken
    world.controller->stop();
    world.time.advance(60s);
    EXPECT_EQ(world.system.footprintSamples(), 1u);
    EXPECT_TRUE(world.reports.empty());
    EXPECT_FALSE(world.controller->isRunning());
    world.system.emitMemoryPressure(platform::MemoryPressure::critical);
    world.time.runUntilIdle();
    EXPECT_TRUE(world.mitigations.empty());

    // A restart measures at once and reports a periodic sample as on a first start.
    world.start(); // a restart samples again
    EXPECT_EQ(world.system.footprintSamples(), 2u);
    EXPECT_EQ(world.reportsOf(Action::periodicSample), 1u);
}

// The controller is released while a sample delivery and a pressure event are still queued.
// Running 30 s afterwards produces no report and no further measurement.
TEST(AppMemorySafetyController, AReleasedControllerLeavesQueuedWorkHarmless) {
    MemorySafetyControllerWorld world;
    world.controller->start();
    world.system.emitMemoryPressure(platform::MemoryPressure::critical);
    world.controller.reset();
    world.time.advance(30s);
    EXPECT_TRUE(world.reports.empty());
    EXPECT_EQ(world.system.footprintSamples(), 1u);
}

// Each case is checked both ways: action to name and name back to action. A hyphenated spelling is
// not recognised and gives nullopt.
TEST(AppMemorySafetyController, DiagnosticActionsKeepTheirTraceNames) {
    struct Case {
        Action action;
        const char* name;
    };
    const Case cases[] = {
        {Action::periodicSample, "periodic_sample"},
        {Action::mainActorDelayed, "main_actor_delayed"},
        {Action::externalLostLocalRecovery, "external_lost_local_recovery"},
        {Action::helperRecoveryReceipt, "helper_recovery_receipt"},
        {Action::controlledExit, "controlled_exit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memorySafetyDiagnosticActionName(c.action), c.name);
        EXPECT_EQ(memorySafetyDiagnosticActionNamed(c.name), c.action);
    }
    EXPECT_EQ(memorySafetyDiagnosticActionNamed("controlled-exit"), std::nullopt);
    EXPECT_EQ(memoryAdmissionBlockReasonName(AppMemorySafetyController::AdmissionBlockReason::both), "both");
}

} // namespace
} // namespace orvane
