/*
 * Tests the stop path of the capture service: the returned samples and counters, and truncation
 * when a capture outlasts the ring. It covers stops with nothing running or after the service is
 * released, and how a Bluetooth route is handled after stop: rebuild, grace and scoped lifecycle
 * off. It also covers stall reporting for a hung stop stage. A stop hands over a ready result,
 * then a completion, and may report stalls in between.
 */
#include "tests/orvane/capture/AudioCaptureServiceFixture.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimAudioEngineCall;
using platform::sim::SimTapBufferSpec;

// Adds a mono Bluetooth headset; tests make it the default input when they need a Bluetooth route.
class AudioCaptureServiceStopTest : public testsupport::AudioCaptureServiceFixture {
protected:
    platform::AudioObjectId headset = hardware.plugIn({.uid = "headset",
                                                       .name = "Headset",
                                                       .transportType = platform::AudioTransportType::bluetooth,
                                                       .sampleRate = 48000,
                                                       .channelCount = 1});
};

// Thirty buffers of 48,000 frames give 1,440,000 samples, 30 s at 48 kHz with nothing truncated.
// The ring is freed after stop.
TEST_F(AudioCaptureServiceStopTest, ThirtySecondsOfAudioComeBackWhole) {
    makeService();
    ASSERT_TRUE(start().has_value());
    for (int second = 0; second < 30; ++second)
        deliver(SimTapBufferSpec::constant(0.25f, 48'000));

    const auto result = stop();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->samples.size(), 1'440'000u);
    EXPECT_EQ(result->samples.front(), 0.25f);
    EXPECT_EQ(result->sampleRate, 48000);
    EXPECT_EQ(result->duration, 30.0);
    EXPECT_FALSE(result->wasTruncated);
    EXPECT_EQ(result->bufferCount, 30);
    EXPECT_EQ(result->nonSilentBufferCount, 30);
    EXPECT_EQ(logCount("Audio capture stopped after 30.00 seconds"), 1u);
    EXPECT_EQ(service->ringCapacityDiagnosticBytes(), 0);
}

// With a 10 s ring and 12 s delivered, seconds 0 and 1 are overwritten. The result starts at
// second 2 (0.02) and ends at second 11 (0.11).
TEST_F(AudioCaptureServiceStopTest, ACaptureLongerThanTheRingKeepsItsNewestAudio) {
    makeService({.ringBufferDurationSeconds = 10, .maxRecordingDurationSeconds = 600, .tapBufferSize = 1024});
    ASSERT_TRUE(start().has_value());
    for (int second = 0; second < 12; ++second)
        deliver(SimTapBufferSpec::constant(static_cast<float>(second) / 100, 48'000));

    const auto result = stop();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->samples.size(), 480'000u);
    EXPECT_EQ(result->duration, 10.0);
    EXPECT_TRUE(result->wasTruncated);
    EXPECT_EQ(result->samples.front(), 0.02f);
    EXPECT_EQ(result->samples.back(), 0.11f);
}

TEST_F(AudioCaptureServiceStopTest, AStopWithoutBuffersReturnsAnEmptyCapture) {
    makeService();
    ASSERT_TRUE(start().has_value());

    const auto result = stop();

    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->samples.empty());
    EXPECT_EQ(result->duration, 0);
    EXPECT_EQ(result->bufferCount, 0);
    ASSERT_TRUE(result->stopDiagnostics.has_value());
    EXPECT_FALSE(result->stopDiagnostics->stages.lastBufferAgeMilliseconds.has_value());
}

// A stop with nothing running completes exactly once, with notRecording. It hands over no ready
// result, and no stall is reported after 2 s.
TEST_F(AudioCaptureServiceStopTest, AStopWithNothingRunningFailsOnceAndEndsItsWatchdog) {
    makeService();
    auto stopped = requestStop();
    time.runUntilIdle();
    time.advance(2s);

    EXPECT_EQ(stopped->completions, 1);
    EXPECT_EQ(stopped->completion->error(), AudioCaptureError::notRecording());
    EXPECT_TRUE(stopped->ready.empty());
    EXPECT_TRUE(stopped->stalls.empty());
}

// The stop is queued, then the service is released before the queue runs; it still completes once,
// as notRecording.
TEST_F(AudioCaptureServiceStopTest, AStopQueuedForAReleasedServiceFailsAsNotRecording) {
    makeService();
    ASSERT_TRUE(start().has_value());
    auto stopped = requestStop();
    service.reset();
    time.runUntilIdle();

    ASSERT_EQ(stopped->completions, 1);
    EXPECT_EQ(stopped->completion->error().code(), AudioCaptureErrorCode::notRecording);
}

// The ready result arrives first, without diagnostics. The completion carries the same samples
// plus stop diagnostics. The 5 ms engine stop is counted twice, once in teardown and once in the
// rebuild, for 10 ms in all. The buffer age is the 40 ms advanced after the deliver.
TEST_F(AudioCaptureServiceStopTest, ABluetoothEngineCaptureHandsItsResultOverBeforeTheRebuildReleasesTheRoute) {
    hardware.setDefaultInput(headset);
    makeService();
    ASSERT_TRUE(start().has_value());
    const auto engine = service->currentEngine();
    deliver(SimTapBufferSpec::constant(0.5f, 4800));
    time.advance(40ms);
    engines.setCallDuration(SimAudioEngineCall::stop, 5ms);

    auto stopped = requestStop();
    time.advance(1ms);

    ASSERT_EQ(stopped->ready.size(), 1u);
    EXPECT_FALSE(stopped->ready[0].stopDiagnostics.has_value());
    ASSERT_TRUE(stopped->completion && stopped->completion->has_value());
    const auto& result = stopped->completion->value();
    EXPECT_EQ(result.samples, stopped->ready[0].samples);
    ASSERT_TRUE(result.stopDiagnostics.has_value());
    const auto& stages = result.stopDiagnostics->stages;
    EXPECT_EQ(stages.capturePath, AudioCaptureStartupPath::avAudioEngine);
    EXPECT_EQ(stages.engineRunningBeforeStop, true);
    ASSERT_TRUE(stages.lastBufferAgeMilliseconds.has_value());
    EXPECT_NEAR(*stages.lastBufferAgeMilliseconds, 40, 1e-6);
    EXPECT_EQ(stages.engineRemoveTapMilliseconds, 0);
    EXPECT_EQ(stages.engineStopMilliseconds, 5);
    EXPECT_EQ(stages.engineResetMilliseconds, 0);
    // The rebuild stops the old engine once more.
    EXPECT_EQ(stages.rebuildAfterStopMilliseconds, 5);
    EXPECT_EQ(stages.teardownMilliseconds, 10);
    EXPECT_EQ(stages.requestTotalMilliseconds, 10);
    EXPECT_FALSE(stages.pinnedAUHAL.has_value());
    EXPECT_NE(service->currentEngine(), engine);
    EXPECT_EQ(engines.liveEngines(), 1u);
    const auto lines = desktop.log().lines(false);
    EXPECT_NE(std::ranges::find(lines, "Audio rebuild-after-stop firing (scoped lifecycle) — releasing input route "
                                       "bluetooth=true"),
              lines.end());
}

// With a 4000 ms grace the engine is kept and no rebuild time is recorded. Here the ready result
// already carries diagnostics. The engine is replaced exactly at 4000 ms.
TEST_F(AudioCaptureServiceStopTest, AGraceForBluetoothHoldsTheRouteAndReleasesItLater) {
    hardware.setDefaultInput(headset);
    setDefault(CaptureSettingsKeys::routeReleaseGraceMs, std::int64_t{4000});
    makeService();
    ASSERT_TRUE(start().has_value());
    const auto engine = service->currentEngine();

    auto stopped = requestStop();
    time.runUntilIdle();

    ASSERT_EQ(stopped->ready.size(), 1u);
    EXPECT_TRUE(stopped->ready[0].stopDiagnostics.has_value());
    EXPECT_FALSE(stopped->completion->value().stopDiagnostics->stages.rebuildAfterStopMilliseconds.has_value());
    EXPECT_EQ(service->currentEngine(), engine);
    EXPECT_EQ(logCount("Route release deferred — holding the input route through the grace window"), 1u);

    time.advance(3999ms);
    EXPECT_EQ(service->currentEngine(), engine);
    time.advance(1ms);
    EXPECT_NE(service->currentEngine(), engine);
    EXPECT_EQ(logCount("Deferred route release firing — returning the headset to A2DP"), 1u);
}

// With the scoped lifecycle off, neither a rebuild nor the grace replaces the engine, even 10 s
// later. The next start runs on the same engine.
TEST_F(AudioCaptureServiceStopTest, WithTheScopedLifecycleOffTheSameEngineServesTheNextCapture) {
    hardware.setDefaultInput(headset);
    setDefault(CaptureSettingsKeys::micScopedLifecycleEnabled, false);
    setDefault(CaptureSettingsKeys::routeReleaseGraceMs, std::int64_t{4000});
    makeService();
    const auto engine = service->currentEngine();
    ASSERT_TRUE(start().has_value());

    auto stopped = requestStop();
    time.runUntilIdle();
    time.advance(10s);

    ASSERT_EQ(stopped->ready.size(), 1u);
    EXPECT_EQ(service->currentEngine(), engine);
    ASSERT_TRUE(start().has_value());
    EXPECT_EQ(service->currentEngine(), engine);
}

// A 700 ms removeTap is reported once as a stall at 500 ms. The stop then completes with the full
// 700 ms recorded, and no second stall follows.
TEST_F(AudioCaptureServiceStopTest, AStopStageThatHangsIsReportedOnceWhileTheStopWaits) {
    makeService();
    ASSERT_TRUE(start().has_value());
    engines.setCallDuration(SimAudioEngineCall::removeTap, 700ms);

    auto stopped = requestStop();
    time.runUntilIdle();

    ASSERT_EQ(stopped->stalls.size(), 1u);
    EXPECT_EQ(stopped->stalls[0].stage, AudioCaptureStopStage::engineRemoveTap);
    EXPECT_EQ(stopped->stalls[0].stageElapsedMilliseconds, 500);
    ASSERT_TRUE(stopped->completion && stopped->completion->has_value());
    EXPECT_EQ(stopped->completion->value().stopDiagnostics->stages.engineRemoveTapMilliseconds, 700);
    time.advance(2s);
    EXPECT_EQ(stopped->stalls.size(), 1u);
}

} // namespace
} // namespace orvane
