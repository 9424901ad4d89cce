/*
 * Checks the watchdog that reports a stop stage which runs too long. Each test starts one on a
 * serial queue driven by virtual time, moves the clock forward, and reports stages through enter
 * as the stop proceeds. A stall handler records every report and whether it ran on the watchdog
 * queue. The tests pin a 500 ms stage threshold, one report per stage, silence after finish or
 * after the watchdog is released, and that the handler may call back into the watchdog.
 */
#include "orvane/capture/AudioCaptureStopWatchdog.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Stage = AudioCaptureStopStage;

class AudioCaptureStopWatchdogTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    std::shared_ptr<concurrency::SerialQueue> watchdogQueue =
        time.makeSerialQueue(AudioCaptureStopWatchdog::kQueueLabel);
    std::vector<AudioCaptureStopStallEvidence> stalls;
    std::vector<bool> onWatchdogQueue;

    // Virtual uptime as a raw count; the tests subtract 300'000'000 for 300 ms, so one unit is a
    // nanosecond.
    std::uint64_t now() const { return static_cast<std::uint64_t>(time.uptime().time_since_epoch().count()); }

    std::shared_ptr<AudioCaptureStopWatchdog> startWatchdog() {
        // The stop begins at the current virtual time, so its first stage, waiting for the queue,
        // starts there too.
        return AudioCaptureStopWatchdog::start(now(), watchdogQueue, time, [this](const auto& evidence) {
            onWatchdogQueue.push_back(watchdogQueue->isCurrent());
            stalls.push_back(evidence);
        });
    }
};

TEST_F(AudioCaptureStopWatchdogTest, AStopWhoseStagesAreAllQuickReportsNothing) {
    auto watchdog = startWatchdog();
    for (auto stage : {Stage::invalidateTap, Stage::engineRemoveTap, Stage::engineStop, Stage::engineReset,
                       Stage::snapshot, Stage::rebuildAfterStop}) {
        time.advance(450ms);
        watchdog->enter(stage, now());
    }
    time.advance(450ms);
    watchdog->finish();
    time.advance(2s);
    EXPECT_TRUE(stalls.empty());
}

TEST_F(AudioCaptureStopWatchdogTest, AHungStageReportsOnceAndALaterHungStageReportsAgain) {
    auto watchdog = startWatchdog();
    // More than 500 ms pass without any enter, so the initial waiting stage is reported once.
    // Since that stage began with the stop, both elapsed times are equal.
    time.advance(700ms); // the capture queue answered only now
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_EQ(stalls[0].stage, Stage::waitingForQueue);
    EXPECT_GE(stalls[0].stageElapsedMilliseconds, 500);
    EXPECT_LE(stalls[0].stageElapsedMilliseconds, 700);
    EXPECT_EQ(stalls[0].stopElapsedMilliseconds, stalls[0].stageElapsedMilliseconds);

    watchdog->enter(Stage::invalidateTap, now());
    time.advance(400ms);
    // The evidence lists stage, then stage elapsed, then stop elapsed. This stage begins at 1100
    // ms and is reported 500 ms into it, which is 1600 ms into the stop.
    watchdog->enter(Stage::pinnedOutputUnitStop, now()); // hangs
    time.advance(2s);
    ASSERT_EQ(stalls.size(), 2u);
    EXPECT_EQ(stalls[1], (AudioCaptureStopStallEvidence{Stage::pinnedOutputUnitStop, 500, 1600}));
    EXPECT_EQ(onWatchdogQueue, (std::vector<bool>{true, true}));
}

TEST_F(AudioCaptureStopWatchdogTest, FinishingJustBeforeTheThresholdSuppressesTheReport) {
    auto watchdog = startWatchdog();
    watchdog->enter(Stage::snapshot, now());
    // At 499 ms the stage has not crossed the threshold, and finish silences every later stage.
    time.advance(499ms);
    watchdog->finish();
    time.advance(1s);
    EXPECT_TRUE(stalls.empty());
    watchdog->enter(Stage::rebuildAfterStop, now()); // after the finish nothing counts
    time.advance(1s);
    EXPECT_TRUE(stalls.empty());
}

TEST_F(AudioCaptureStopWatchdogTest, AStageThatBeganEarlierThanItsEntryIsMeasuredFromItsStart) {
    auto watchdog = startWatchdog();
    time.advance(100ms);
    // The stage start is backdated to 200 ms before the stop began. When it is reported at 600 ms,
    // the stage has run 800 ms while the stop has run 600 ms.
    watchdog->enter(Stage::engineStop, now() - 300'000'000); // began 300 ms ago, reported late
    time.advance(500ms);
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_EQ(stalls[0], (AudioCaptureStopStallEvidence{Stage::engineStop, 800, 600}));
}

TEST_F(AudioCaptureStopWatchdogTest, TheStallHandlerRunsOutsideTheLockAndAReleasedWatchdogChecksNothing) {
    std::shared_ptr<AudioCaptureStopWatchdog> watchdog;
    watchdog = AudioCaptureStopWatchdog::start(now(), watchdogQueue, time, [&](const auto& evidence) {
        stalls.push_back(evidence);
        watchdog->finish(); // would deadlock if the handler ran under the watchdog's lock
    });
    time.advance(600ms);
    EXPECT_EQ(stalls.size(), 1u);

    auto released = startWatchdog();
    // Dropping the last reference before the threshold means no report ever arrives for that
    // watchdog.
    released.reset();
    time.advance(1s);
    EXPECT_EQ(stalls.size(), 1u);
}

} // namespace
} // namespace orvane
