/*
 * Tests the detail strings written as capture progress is traced, where seconds become rounded
 * milliseconds, and the recording duration cap that clamps a stored override. The engine start
 * text gains an anomaly line and configuration change facts once the start took half a second.
 */
#include "orvane/session/rules/CaptureProgressDetails.h"

#include "orvane/session/rules/RecordingDurationCap.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using captureprogress::EngineStart;

// Every field but duration is fixed; runningSincePress of 0.6126 s prints as
// delta_from_press_ms=613.
EngineStart progressEngineStart(double duration) {
    EngineStart start;
    start.runningSincePress = 0.6126;
    start.duration = duration;
    start.capturePath = AudioCaptureStartupPath::pinnedAUHAL;
    start.mode = AudioCaptureStartupMode::synchronous;
    start.retryCount = 1;
    start.anomalyLine = "engine_slow=true";
    return start;
}

// 0.499 s is under the half-second mark, so the anomaly line is left out even though it is set.
TEST(CaptureProgressDetails, AQuickEngineStartCarriesOnlyItsFigures) {
    EXPECT_EQ(captureprogress::engineStartedDetails(progressEngineStart(0.499)),
              "delta_from_press_ms=613 engine_start_duration_ms=499 capture_path=pinned_auhal startup_mode=sync "
              "retry_count=1");
}

TEST(CaptureProgressDetails, ASlowEngineStartAddsTheAnomalyAndTheLastConfigurationChange) {
    EngineStart unseen = progressEngineStart(0.5);
    // At 0.5 s the anomaly line is appended, followed by config_change_seen=false because no
    // configuration change age is set.
    EXPECT_EQ(captureprogress::engineStartedDetails(unseen),
              "delta_from_press_ms=613 engine_start_duration_ms=500 capture_path=pinned_auhal startup_mode=sync "
              "retry_count=1 engine_slow=true config_change_seen=false");
    EngineStart seen = progressEngineStart(0.8);
    seen.anomalyLine.reset();
    // A set age prints as seen together with the age, 1.25 s becoming 1250; the anomaly line is
    // optional on its own.
    seen.configurationChangeAge = 1.25;
    EXPECT_TRUE(captureprogress::engineStartedDetails(seen).ends_with(
        "retry_count=1 config_change_seen=true config_change_age_ms=1250"));
    seen.configurationChangeAge = -0.2; // the change came after the start began
    // A negative age is clamped to 0.
    EXPECT_TRUE(captureprogress::engineStartedDetails(seen).ends_with("config_change_age_ms=0"));
}

// Values round to nearest with the sign kept: 0.0424 s gives 42 and -0.0126 s gives -13. The rms
// prints to four decimals, 0.012345 as 0.0123.
TEST(CaptureProgressDetails, TimesAreRoundedMillisecondsWithTheirSign) {
    EXPECT_EQ(captureprogress::firstAudioBufferDetails(0.0424), "delta_from_press_ms=42");
    EXPECT_EQ(captureprogress::firstAudioBufferDetails(-0.0126), "delta_from_press_ms=-13");
    EXPECT_EQ(captureprogress::firstNonSilentFrameDetails(0.2, 0.012345f), "delta_from_press_ms=200 rms=0.0123");
    EXPECT_EQ(captureprogress::dispatchStartedDetails(0.0306, 0.0021), "delta_from_press_ms=31 dispatch_latency_ms=2");
}

TEST(CaptureProgressDetails, ARouteNamesItsFiveFacts) {
    AudioCaptureRouteDiagnostics route;
    route.selectionMode = AudioCaptureRouteDiagnostics::SelectionMode::selected;
    route.requestedDeviceAvailability = AudioCaptureRouteDiagnostics::Availability::missing;
    route.defaultInputAvailability = AudioCaptureRouteDiagnostics::Availability::available;
    route.transportClass = AudioCaptureRouteDiagnostics::TransportClass::virtualDevice;
    route.capturePath = AudioCaptureStartupPath::avAudioEngine;
    // Each enum prints its wire name, so virtualDevice appears as virtual.
    EXPECT_EQ(captureprogress::routeResolvedDetails(route),
              "selection_mode=selected requested_device=missing default_input=available transport_class=virtual "
              "capture_path=av_audio_engine");
}

// With a 600 s default and a 660 s ring, no override gives 600 and any override is clamped to [5,
// 655]. So 3 and -7 give 5, while 1000 and 656 give 655.
TEST(RecordingDurationCap, TheOverrideIsKeptBetweenFiveSecondsAndTheRingLessFive) {
    const std::vector<std::pair<std::optional<std::int64_t>, double>> cases = {
        {std::nullopt, 600}, {3, 5}, {1000, 655}, {120, 120}, {-7, 5}, {655, 655}, {656, 655}};
    for (const auto& [stored, cap] : cases) {
        EXPECT_DOUBLE_EQ(recordingDurationCapSeconds(stored, 600, 660), cap) << stored.value_or(-1);
    }
}

} // namespace
} // namespace orvane
