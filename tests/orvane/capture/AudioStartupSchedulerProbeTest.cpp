/*
 * Tests AudioStartupSchedulerProbe under VirtualTime, so timers fire only when a test advances the
 * clock. start receives the main queue and a serial probe queue, and finish reports a delay in
 * milliseconds for each lane plus two flags. The tests show lanes firing at 100 ms, a synchronous
 * start leaving the main lane out, and nothing recorded after finish.
 * AudioCaptureStartupDiagnostics turns such a snapshot into an anomaly line that names missed or
 * unscheduled lanes.
 */
#include "orvane/capture/AudioStartupSchedulerProbe.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Probe = AudioStartupSchedulerProbe;

class AudioStartupSchedulerProbeTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // The probe lane is a VirtualTime serial queue carrying the probe's own label, so its timers
    // run only as time.advance moves the clock.
    std::shared_ptr<concurrency::SerialQueue> probeQueue = time.makeSerialQueue(Probe::kQueueLabel);

    std::shared_ptr<Probe> startProbe(AudioCaptureStartupMode mode) {
        return Probe::start(mode, time.main(), probeQueue, time);
    }
};

TEST_F(AudioStartupSchedulerProbeTest, AnAsynchronousStartTimesBothLanes) {
    auto probe = startProbe(AudioCaptureStartupMode::asynchronous);
    time.advance(150ms);
    // Both lanes fire at 100 ms, inside the 150 ms advanced.
    EXPECT_EQ(probe->finish(), (AudioStartupSchedulerSnapshot{100.0, 100.0, true, true}));
}

TEST_F(AudioStartupSchedulerProbeTest, ASynchronousStartLeavesTheMainLaneUnscheduled) {
    auto probe = startProbe(AudioCaptureStartupMode::synchronous);
    time.advance(150ms);
    const auto snapshot = probe->finish();
    EXPECT_EQ(snapshot, (AudioStartupSchedulerSnapshot{std::nullopt, 100.0, false, true}));
    AudioCaptureStartupDiagnostics diagnostics;
    diagnostics.scheduler = snapshot;
    EXPECT_NE(diagnostics.anomalyLine(600)->find("main_probe_delay_ms=not_scheduled"), std::string::npos);
}

TEST_F(AudioStartupSchedulerProbeTest, AStartQuickerThanTheTimersMissesBothLanesAndLaterFiringsRecordNothing) {
    auto probe = startProbe(AudioCaptureStartupMode::asynchronous);
    // Finishing at 60 ms, before either 100 ms timer, leaves both lanes empty. The firings at 100
    // ms then change nothing, so a second finish returns the same snapshot.
    time.advance(60ms);
    const auto snapshot = probe->finish();
    EXPECT_EQ(snapshot, (AudioStartupSchedulerSnapshot{std::nullopt, std::nullopt, true, true}));
    time.advance(100ms);
    EXPECT_EQ(probe->finish(), snapshot);
    AudioCaptureStartupDiagnostics diagnostics;
    diagnostics.scheduler = snapshot;
    const auto line = *diagnostics.anomalyLine(500);
    EXPECT_NE(line.find("main_probe_delay_ms=missed worker_probe_delay_ms=missed"), std::string::npos);
}

TEST_F(AudioStartupSchedulerProbeTest, ABusyMainThreadMakesItsLaneLate) {
    auto probe = startProbe(AudioCaptureStartupMode::asynchronous);
    // The main thread is held from 50 ms to 350 ms; its timer, due at 100 ms, runs when it is free again.
    time.main().postAfter(50ms, [this] { time.blockingSleep(300ms); });
    time.advance(400ms);
    const auto snapshot = probe->finish();
    // The recorded value is the time from start to the firing, 350 ms, not the 250 ms past the due
    // time.
    EXPECT_EQ(snapshot.mainProbeDelayMilliseconds, 350.0);
}

TEST_F(AudioStartupSchedulerProbeTest, AProbeReleasedBeforeItsTimersIsSimplyGone) {
    auto probe = startProbe(AudioCaptureStartupMode::asynchronous);
    std::weak_ptr<Probe> weak = probe;
    probe.reset();
    // Nothing else keeps the probe alive once the caller drops it, so its pending timers cannot
    // extend its lifetime, and advancing past them leaves no queued work.
    EXPECT_TRUE(weak.expired());
    time.advance(200ms); // the timers find nothing to record into
    EXPECT_EQ(time.pendingCount(), 0u);
}

} // namespace
} // namespace orvane
