/*
 * Tests the start path of the capture service. It covers the order of simulated engine calls, the
 * stage timings and scheduler fields in startup reports, and one retry on a fresh engine. It also
 * covers rejection of unusable input formats, the session maximum and synchronous starts.
 * Free-function tests check each error's message and short code, and how deadlineReason picks a
 * reason.
 */
#include "tests/orvane/capture/AudioCaptureServiceFixture.h"

#include <cmath>
#include <limits>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimAudioEngineCall;

class AudioCaptureServiceStartTest : public testsupport::AudioCaptureServiceFixture {};

// Only the engine start is given a duration (30 ms), so engineStartMilliseconds and
// configureTotalMilliseconds both read 30. The other stages are present but take no simulated
// time.
TEST_F(AudioCaptureServiceStartTest, AStartRecordsTheDefaultInputThroughTheEngineTapAndDescribesItsStages) {
    makeService();
    const auto engine = service->currentEngine();
    engines.setCallDuration(SimAudioEngineCall::start, 30ms);

    ASSERT_TRUE(start().has_value());

    EXPECT_EQ(events, (std::vector<std::string>{"dispatchStarted", "routeResolved", "engineStarted"}));
    EXPECT_EQ(routes.at(0).capturePath, AudioCaptureStartupPath::avAudioEngine);
    const auto& stages = startups.at(0).stages;
    EXPECT_EQ(stages.capturePath, AudioCaptureStartupPath::avAudioEngine);
    EXPECT_EQ(stages.engineStartMilliseconds, 30);
    EXPECT_EQ(stages.configureTotalMilliseconds, 30);
    EXPECT_TRUE(stages.inputNodeMilliseconds && stages.inputFormatMilliseconds && stages.tapSetupMilliseconds &&
                stages.prepareMilliseconds);
    EXPECT_EQ(stages.retryCount, 0);
    EXPECT_FALSE(stages.rebuildMilliseconds.has_value());
    EXPECT_FALSE(stages.pinnedAUHAL.has_value());
    EXPECT_EQ(startups.at(0).mode, AudioCaptureStartupMode::asynchronous);
    EXPECT_EQ(startups.at(0).thermalState, "nominal");

    // Engine calls are logged as "name id". Any tap is removed before installTap, then prepare and
    // start follow.
    const auto id = " " + std::to_string(engine);
    EXPECT_EQ(engineCalls(), (std::vector<std::string>{"make" + id, "inputFormat" + id, "removeTap" + id,
                                                       "installTap" + id, "prepare" + id, "start" + id}));
    EXPECT_TRUE(engines.isRunning(engine));
    EXPECT_EQ(service->currentEngine(), engine);
    // The ring is sized at start; 31,680,000 / 48000 = 660.
    EXPECT_EQ(service->ringCapacityDiagnosticBytes(), 4 * 31'680'000);
    EXPECT_EQ(logCount("Audio capture started at 48000 Hz"), 1u);
    EXPECT_TRUE(service->desiredRecording());
}

// One start failure is absorbed. The retry runs on a fresh engine, and the report records
// retryCount 1 and a rebuild time.
TEST_F(AudioCaptureServiceStartTest, AFailedEngineStartIsRetriedOnceOnAFreshEngine) {
    makeService();
    const auto first = service->currentEngine();
    engines.failNextStarts({"The device is busy"});

    ASSERT_TRUE(start().has_value());

    EXPECT_NE(service->currentEngine(), first);
    EXPECT_TRUE(engines.isRunning(service->currentEngine()));
    EXPECT_EQ(startups.at(0).stages.retryCount, 1);
    EXPECT_TRUE(startups.at(0).stages.rebuildMilliseconds.has_value());
    EXPECT_EQ(logCount("Audio engine start failed, rebuilding engine and retrying"), 1u);
}

// When both the first start and the retry fail, the second message is surfaced. Old engines are
// discarded, so only one stays live, and the event list stops before engineStarted.
TEST_F(AudioCaptureServiceStartTest, ASecondFailedEngineStartFailsWithItsOwnMessageAndLeavesNothingRunning) {
    makeService();
    const auto first = service->currentEngine();
    engines.failNextStarts({"first failure", "second failure"});

    const auto result = start();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AudioCaptureError::engineStartFailed("second failure"));
    EXPECT_EQ(result.error().message(), "Failed to start audio engine: second failure");
    EXPECT_FALSE(service->desiredRecording());
    EXPECT_EQ(service->ringCapacityDiagnosticBytes(), 0);
    // Made at construction, once for the retry, once more after the failure: a failed start leaves a fresh engine.
    EXPECT_EQ(service->currentEngine(), first + 2);
    EXPECT_EQ(engines.liveEngines(), 1u);
    EXPECT_EQ(events, (std::vector<std::string>{"dispatchStarted", "routeResolved"}));
    // Nothing is running, so a stop has nothing to stop.
    EXPECT_EQ(stop().error().code(), AudioCaptureErrorCode::notRecording);
}

// The first five cases have zero channels or a rate that is zero, negative, NaN or infinite:
// microphoneUnavailable. An unavailable float conversion or 65 channels gives invalidAudioFormat.
// Neither kind retries, calls start or allocates the ring.
TEST_F(AudioCaptureServiceStartTest, AnInputFormatThatCannotBeRecordedFailsWithoutARetry) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct FormatCase {
        platform::AudioStreamFormat format;
        bool floatConversion;
        AudioCaptureErrorCode expected;
    };
    const FormatCase cases[] = {
        {{48000, 0}, true, AudioCaptureErrorCode::microphoneUnavailable},
        {{0, 1}, true, AudioCaptureErrorCode::microphoneUnavailable},
        {{-1, 1}, true, AudioCaptureErrorCode::microphoneUnavailable},
        {{nan, 1}, true, AudioCaptureErrorCode::microphoneUnavailable},
        {{inf, 2}, true, AudioCaptureErrorCode::microphoneUnavailable},
        {{48000, 1}, false, AudioCaptureErrorCode::invalidAudioFormat},
        {{48000, 65}, true, AudioCaptureErrorCode::invalidAudioFormat},
    };
    for (const auto& formatCase : cases) {
        SCOPED_TRACE(std::to_string(formatCase.format.sampleRate) + " Hz, " +
                     std::to_string(formatCase.format.channelCount) + " channels");
        // Clears the call log so engineCalls lists only this pass's calls.
        desktop.callLog().clear();
        makeService();
        engines.setInputFormat(formatCase.format);
        engines.setFloatConversionAvailable(formatCase.floatConversion);

        const auto result = start();

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), formatCase.expected);
        EXPECT_EQ(logCount("Audio engine start failed, rebuilding engine and retrying"), 0u);
        for (const auto& call : engineCalls())
            EXPECT_FALSE(call.starts_with("start")) << call;
        EXPECT_EQ(service->ringCapacityDiagnosticBytes(), 0);
    }
}

TEST_F(AudioCaptureServiceStartTest, ASecondStartWithoutAStopFailsAndLeavesTheRunningCaptureAlone) {
    makeService();
    ASSERT_TRUE(start().has_value());
    deliver(platform::sim::SimTapBufferSpec::constant(0.1f, 480));
    const auto engine = service->currentEngine();

    // The second start fails with alreadyRecording, but the running capture keeps its engine and
    // its 480 frames.
    const auto second = start();

    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), AudioCaptureError::alreadyRecording());
    EXPECT_EQ(second.error().message(), "Audio capture is already running.");
    // The failed request still raised the generation, so it clears the wish to record.
    EXPECT_FALSE(service->desiredRecording());
    EXPECT_EQ(service->currentEngine(), engine);
    EXPECT_TRUE(engines.isRunning(engine));
    EXPECT_EQ(service->deadlineStatistics().framesWritten, 480);
    const auto result = stop();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->samples.size(), 480u);
}

// Without an override the maximum is 600 s at 48 kHz. At 96 kHz it is limited by what the ring
// holds: 33,554,432 / 96000 − 5 ≈ 344.5 s. An override of 2 is raised to 5. Overrides of 5000 and
// 700 are cut to 655, at both 48 kHz and 44.1 kHz.
TEST_F(AudioCaptureServiceStartTest, TheSessionMaximumFollowsTheOverrideAndWhatTheRingHolds) {
    struct MaximumCase {
        double rate;
        std::optional<std::int64_t> override;
        double expected;
    };
    const MaximumCase cases[] = {
        {48000, std::nullopt, 600}, {96000, std::nullopt, 33'554'432.0 / 96000 - 5}, {48000, 2, 5}, {48000, 5000, 655},
        {44100, 700, 655},
    };
    for (const auto& maximumCase : cases) {
        SCOPED_TRACE(std::to_string(maximumCase.rate) + " Hz");
        if (maximumCase.override)
            setDefault(CaptureSettingsKeys::maxRecordingDurationSecondsOverride, *maximumCase.override);
        else
            ASSERT_TRUE(defaults.remove(CaptureSettingsKeys::maxRecordingDurationSecondsOverride));
        engines.setInputFormat(platform::AudioStreamFormat{maximumCase.rate, 1});
        makeService();

        ASSERT_TRUE(start().has_value());

        EXPECT_DOUBLE_EQ(service->deadlineStatistics().maxRecordingSeconds, maximumCase.expected);
        ASSERT_TRUE(stop().has_value());
    }
}

// The stop is requested before the queued start runs, and it clears desiredRecording at once. The
// start then fails on zero channels and the stop fails as notRecording. No stall is reported, even
// a second later.
TEST_F(AudioCaptureServiceStartTest, AStopRequestedBeforeAFailingStartRunsKeepsTheWishToRecordCleared) {
    makeService();
    engines.setInputFormat(platform::AudioStreamFormat{48000, 0});
    std::optional<StartResult> answer;
    service->startCapture([&](StartResult result) { answer = std::move(result); });
    auto stopped = requestStop();
    EXPECT_FALSE(service->desiredRecording());

    time.runUntilIdle();

    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error().code(), AudioCaptureErrorCode::microphoneUnavailable);
    EXPECT_FALSE(service->desiredRecording());
    EXPECT_EQ(stopped->completion->error().code(), AudioCaptureErrorCode::notRecording);
    EXPECT_TRUE(stopped->stalls.empty());
    time.advance(1s);
    EXPECT_TRUE(stopped->stalls.empty());
}

// The service is released before its queued start runs, so the callback never fires and no engine
// or event appears.
TEST_F(AudioCaptureServiceStartTest, AServiceReleasedBeforeItsQueuedStartDoesNothing) {
    makeService();
    bool completed = false;
    service->startCapture([&](StartResult) { completed = true; });
    const auto engine = service->currentEngine();
    service.reset();

    time.runUntilIdle();

    EXPECT_FALSE(completed);
    EXPECT_FALSE(engines.isRunning(engine));
    EXPECT_TRUE(events.empty());
}

// A synchronous start is reported as such; only the worker-lane probe is scheduled. A failure is
// thrown as AudioCaptureError rather than returned.
TEST_F(AudioCaptureServiceStartTest, ASynchronousStartWaitsForTheQueueAndThrowsItsError) {
    makeService();
    service->startCaptureSynchronously();
    EXPECT_EQ(startups.at(0).mode, AudioCaptureStartupMode::synchronous);
    EXPECT_FALSE(startups.at(0).scheduler.mainProbeScheduled);
    EXPECT_TRUE(startups.at(0).scheduler.workerProbeScheduled);
    ASSERT_TRUE(stop().has_value());

    engines.setInputFormat(platform::AudioStreamFormat{48000, 0});
    try {
        service->startCaptureSynchronously();
        ADD_FAILURE() << "the start succeeded";
    } catch (const AudioCaptureError& error) {
        EXPECT_EQ(error, AudioCaptureError::microphoneUnavailable());
        EXPECT_EQ(audioCaptureErrorCode(error), "microphone_unavailable");
    }
    EXPECT_FALSE(service->desiredRecording());
}

// A 600 ms engine start gives both scheduler probes a 100 ms delay, and anomalyLine yields a line
// for that start time.
TEST_F(AudioCaptureServiceStartTest, ASlowEngineStartLetsTheSchedulerProbeTimeBothLanes) {
    makeService();
    engines.setCallDuration(SimAudioEngineCall::start, 600ms);

    ASSERT_TRUE(start().has_value());

    const auto& scheduler = startups.at(0).scheduler;
    EXPECT_EQ(scheduler.mainProbeDelayMilliseconds, 100);
    EXPECT_EQ(scheduler.workerProbeDelayMilliseconds, 100);
    EXPECT_TRUE(startups.at(0).anomalyLine(*startups.at(0).stages.engineStartMilliseconds).has_value());
}

// engineStartFailed values with different messages compare unequal. An exception that is not an
// AudioCaptureError maps to "unexpected".
TEST(AudioCaptureError, EachCaseHasItsMessageAndShortCode) {
    struct ErrorCase {
        AudioCaptureError error;
        const char* message;
        const char* code;
    };
    const ErrorCase cases[] = {
        {AudioCaptureError::engineStartFailed("x"), "Failed to start audio engine: x", "engine_start_failed"},
        {AudioCaptureError::microphoneUnavailable(), "Microphone input device is unavailable.",
         "microphone_unavailable"},
        {AudioCaptureError::invalidAudioFormat(), "Unable to configure audio capture format.", "invalid_audio_format"},
        {AudioCaptureError::alreadyRecording(), "Audio capture is already running.", "already_recording"},
        {AudioCaptureError::notRecording(), "Audio capture is not running.", "not_recording"},
        {AudioCaptureError::recoveryUnavailable(), "Private capture recovery storage is unavailable.",
         "recovery_unavailable"},
        {AudioCaptureError::recoveryInventoryFull(),
         "Saved recordings need attention before another recording can start.", "recovery_inventory_full"},
    };
    for (const auto& errorCase : cases) {
        EXPECT_EQ(errorCase.error.message(), errorCase.message);
        EXPECT_EQ(audioCaptureErrorCode(errorCase.error), errorCase.code);
    }
    EXPECT_NE(AudioCaptureError::engineStartFailed("a"), AudioCaptureError::engineStartFailed("b"));
    EXPECT_EQ(audioCaptureErrorCode(std::runtime_error("other")), "unexpected");
}

// The fields are frames written, last buffer time and maximum. Zero frames, or frames with no last
// buffer time, give no_frames. With frames, a last buffer 2 s before now gives render_stalled and
// one 1.5 s before gives wall_clock_cap.
TEST(AudioCaptureDeadlineReason, TheReasonFollowsTheFramesAndTheAgeOfTheLastBuffer) {
    struct ReasonCase {
        AudioCaptureDeadlineStatistics statistics;
        double now;
        const char* expected;
    };
    const ReasonCase cases[] = {
        {{0, std::nullopt, 600}, 100, "no_frames"},   {{0, 99.0, 600}, 100, "no_frames"},
        {{480, std::nullopt, 600}, 100, "no_frames"}, {{480, 98.0, 600}, 100, "render_stalled"},
        {{480, 98.5, 600}, 100, "wall_clock_cap"},
    };
    for (const auto& reasonCase : cases)
        EXPECT_EQ(wireValue(deadlineReason(reasonCase.statistics, reasonCase.now)), reasonCase.expected);
}

} // namespace
} // namespace orvane
