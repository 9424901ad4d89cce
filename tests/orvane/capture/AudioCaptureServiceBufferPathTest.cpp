/*
 * Tests the per-buffer path of the capture service. SetUp starts a session for each test, then the
 * fixture's deliver hands buffers to the current engine's tap. Each test checks the recorded
 * callback events, the deadline statistics and the session result that stop returns. The cases
 * cover the silence threshold, empty and stereo buffers, the duration limit, buffers that must
 * change nothing, channel counts that disagree with the buffer, and releasing the service from
 * inside a callback.
 */
#include "tests/orvane/capture/AudioCaptureServiceFixture.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimTapBufferSpec;

class AudioCaptureServiceBufferPathTest : public testsupport::AudioCaptureServiceFixture {
protected:
    // Each test starts from a running session. Clearing events afterwards drops the start's
    // dispatch, route and engine callbacks, so tests compare only what their buffers caused.
    void SetUp() override {
        makeService();
        ASSERT_TRUE(start().has_value());
        events.clear();
    }
};

TEST_F(AudioCaptureServiceBufferPathTest, OnlyABufferStrictlyAboveTheSilenceLevelCountsAsSound) {
    struct LevelCase {
        float level;
        bool nonSilent;
    };
    // The cases bracket the silence level from both sides and include zero. A constant buffer's
    // RMS equals its value, so peakBufferRMS must come back as the level itself, e.g. 0.008 for
    // the second case.
    const LevelCase cases[] = {{0.01f, true}, {0.008f, false}, {0.0f, false}};
    for (const auto& levelCase : cases) {
        SCOPED_TRACE(levelCase.level);
        events.clear();
        deliver(SimTapBufferSpec::constant(levelCase.level, 1024));
        deliver(SimTapBufferSpec::constant(levelCase.level, 1024));

        // Stopping here and starting again at the end of the loop gives each case its own session,
        // which is why firstBuffer is expected exactly once per case.
        const auto result = stop();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->bufferCount, 2);
        EXPECT_EQ(result->nonSilentBufferCount, levelCase.nonSilent ? 2 : 0);
        EXPECT_NEAR(result->peakBufferRMS, levelCase.level, 1e-6);
        // The last non-silent uptime is set only when some buffer counted as sound.
        EXPECT_EQ(result->lastNonSilentBufferUptime.has_value(), levelCase.nonSilent);
        const auto firstNonSilent =
            std::ranges::count_if(events, [](const std::string& event) { return event.starts_with("firstNonSilent"); });
        EXPECT_EQ(firstNonSilent, levelCase.nonSilent ? 1 : 0);
        EXPECT_EQ(std::ranges::count(events, std::string("firstBuffer")), 1);
        ASSERT_TRUE(start().has_value());
    }
}

TEST_F(AudioCaptureServiceBufferPathTest, AnEmptyFirstBufferFiresOnlyTheFirstBufferCallback) {
    // One channel carrying no samples: only firstBuffer fires, with no samples, level or
    // firstNonSilent event.
    deliver(SimTapBufferSpec{.channels = {{}}, .sampleRate = 48000});
    EXPECT_EQ(events, (std::vector<std::string>{"firstBuffer"}));

    deliver(SimTapBufferSpec::constant(0.5f, 4));
    // The four-sample buffer then produces samples, level and firstNonSilent in that order.
    // framesWritten of 4 shows the empty buffer added no frames.
    EXPECT_EQ(events, (std::vector<std::string>{"firstBuffer", "samples 4 48000", "level 0.5", "firstNonSilent 0.5"}));
    EXPECT_EQ(service->deadlineStatistics().framesWritten, 4);
}

TEST_F(AudioCaptureServiceBufferPathTest, AStereoBufferIsMixedToMonoAndMeasuredOnItsFirstChannel) {
    // The first channel is all 1.0 and the second all 0.0. The mono mix averages them to 0.5,
    // while the level is taken from the first channel alone, giving 1. Here samples fires before
    // firstBuffer.
    deliver(SimTapBufferSpec{.channels = {{1.0f, 1.0f}, {0.0f, 0.0f}}, .sampleRate = 48000});

    EXPECT_EQ(events, (std::vector<std::string>{"samples 2 48000", "firstBuffer", "level 1", "firstNonSilent 1"}));
    EXPECT_EQ(sampleArrays.at(0), (std::vector<float>{0.5f, 0.5f}));
    const auto result = stop();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->samples, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(result->peakBufferRMS, 1.0f);
}

TEST_F(AudioCaptureServiceBufferPathTest, TheMaximumDurationIsReportedOnceWithTheBufferThatReachesIt) {
    // SetUp already started with the old settings, so the session is stopped and restarted to run
    // under the 5 s limit.
    setDefault(CaptureSettingsKeys::maxRecordingDurationSecondsOverride, std::int64_t{5});
    ASSERT_TRUE(stop().has_value());
    ASSERT_TRUE(start().has_value());
    events.clear();

    // 5 s at 48 kHz is 240,000 frames: the fifth buffer of 48,000 reaches it.
    for (int second = 0; second < 7; ++second)
        deliver(SimTapBufferSpec::constant(0.0f, 48'000));

    // Seven buffers give 336,000 frames, well past the limit, yet the report appears once.
    EXPECT_EQ(std::ranges::count(events, std::string("maxDuration 5")), 1);
    const auto reached = std::ranges::find(events, std::string("maxDuration 5"));
    // The report follows the level of the fifth buffer, the last callback of that buffer.
    EXPECT_EQ(std::count(events.begin(), reached, std::string("level 0")), 5);
    EXPECT_EQ(*(reached - 1), "level 0");
}

TEST_F(AudioCaptureServiceBufferPathTest, BuffersWithoutFloatDataOrFromAnEarlierTapChangeNothing) {
    // A buffer without float data is dropped. The engine is captured before the stop so the
    // removed tap can still be addressed afterwards.
    deliver(SimTapBufferSpec{.channels = {{0.5f, 0.5f}}, .sampleRate = 48000, .floatData = false});
    const auto engine = service->currentEngine();
    auto stopped = requestStop();
    time.runUntilIdle();
    // A buffer already in flight when the stop removed the tap.
    engines.deliverToRemovedTap(engine, SimTapBufferSpec::constant(0.5f, 64));
    time.runUntilIdle();

    // Neither buffer caused any callback, the session counted no buffers, and no accepted-buffer
    // uptime was recorded.
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(stopped->completion && stopped->completion->has_value());
    EXPECT_EQ(stopped->completion->value().bufferCount, 0);
    EXPECT_EQ(service->deadlineStatistics().framesWritten, 0);
    EXPECT_FALSE(service->deadlineStatistics().lastAcceptedBufferUptime.has_value());
}

TEST_F(AudioCaptureServiceBufferPathTest, AFormatOfNoChannelsCountsItsFramesButAddsNothingToTheRing) {
    deliver(SimTapBufferSpec{.channels = {{0.25f, 0.25f, 0.25f}}, .sampleRate = 48000, .reportedChannelCount = 0});

    // The buffer carries three frames while its format reports zero channels, and all three frames
    // are still counted.
    EXPECT_EQ(service->deadlineStatistics().framesWritten, 3);
    // With a format of no channels the first channel is the mono mix.
    EXPECT_EQ(sampleArrays.at(0), (std::vector<float>{0.25f, 0.25f, 0.25f}));
    const auto result = stop();
    ASSERT_TRUE(result.has_value());
    // Nothing reached the ring, so the result has no samples even though one buffer was counted.
    EXPECT_TRUE(result->samples.empty());
    EXPECT_EQ(result->bufferCount, 1);
}

TEST_F(AudioCaptureServiceBufferPathTest, AFormatClaimingMoreChannelsThanTheBufferCarriesReadsOnlyThoseItHas) {
    // The format claims eight channels while the buffer carries one. The result is that channel's
    // 0.5 samples, not a mix divided by the claimed count.
    deliver(SimTapBufferSpec{.channels = {{0.5f, 0.5f}}, .sampleRate = 48000, .reportedChannelCount = 8});

    const auto result = stop();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->samples, (std::vector<float>{0.5f, 0.5f}));
}

TEST_F(AudioCaptureServiceBufferPathTest, TheDeadlineStatisticsFollowTheBuffers) {
    deliver(SimTapBufferSpec::constant(0.1f, 480));
    // The virtual uptime count is divided by 1e9 to get seconds, the unit lastAcceptedBufferUptime
    // is compared in.
    const double deliveredAt = static_cast<double>(time.uptime().time_since_epoch().count()) / 1e9;
    time.advance(2500ms);

    const auto statistics = service->deadlineStatistics();
    EXPECT_EQ(statistics.framesWritten, 480);
    EXPECT_EQ(statistics.lastAcceptedBufferUptime, deliveredAt);
    const double now = static_cast<double>(time.uptime().time_since_epoch().count()) / 1e9;
    // 2.5 s after the last accepted buffer, deadlineReason reports renderStalled.
    EXPECT_EQ(deadlineReason(statistics, now), AudioCaptureDeadlineReason::renderStalled);
}

TEST_F(AudioCaptureServiceBufferPathTest, AServiceLetGoDuringABufferEndsOnTheMainThreadNotTheAudioThread) {
    AudioCaptureCallbacks callbacks;
    // The level callback drops the test's only reference to the service while the tap call is
    // still running.
    callbacks.onAudioLevel = [this](float) { service.reset(); };
    service->setCallbacks(std::move(callbacks));
    const auto engine = service->currentEngine();
    const float samples[] = {0.5f, 0.5f};
    const float* channels[] = {samples};

    // The tap is called synchronously with a raw one-channel, two-frame buffer at 48 kHz.
    ASSERT_TRUE(engines.callTap(engine, {.format = {48000, 1}, .frameLength = 2, .channels = channels}));

    EXPECT_FALSE(service);
    // Right after the tap returns, the engine is still alive. It is released only when the queued
    // work runs, not on the audio thread.
    EXPECT_EQ(engines.liveEngines(), 1u);
    time.runUntilIdle();
    EXPECT_EQ(engines.liveEngines(), 0u);
}

} // namespace
} // namespace orvane
