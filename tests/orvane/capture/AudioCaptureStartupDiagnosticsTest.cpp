/*
 * Checks the single whitespace-separated line that startup diagnostics produce for a slow audio
 * capture start. plainEngineStart builds one engine-path start. Each test changes a few fields of
 * it, calls anomalyLine with the start's total duration, and splits the result into words with
 * startupLineFields. Together the tests pin the field order, the rounding of timings, the duration
 * threshold that decides whether any line is produced, and how a scheduler probe is described.
 */
#include "orvane/capture/AudioCaptureStartupDiagnostics.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace orvane {
namespace {

// Splits on any whitespace, so a value that held a space or newline would show up as extra fields
// and change the counts the tests assert.
std::vector<std::string> startupLineFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

AudioCaptureStartupDiagnostics plainEngineStart() {
    AudioCaptureStartupDiagnostics diagnostics;
    diagnostics.stages.capturePath = AudioCaptureStartupPath::avAudioEngine;
    diagnostics.stages.pathSetupMilliseconds = 12.4;
    diagnostics.stages.configureTotalMilliseconds = 640.5;
    diagnostics.stages.retryCount = 1;
    // The order is main delay, worker delay, main scheduled, worker scheduled, as the expected
    // fields of both tests show; a scheduled worker with no delay reads as missed.
    diagnostics.scheduler = {350.2, std::nullopt, true, true};
    diagnostics.thermalState = "serious";
    diagnostics.lowPowerModeEnabled = true;
    diagnostics.mode = AudioCaptureStartupMode::asynchronous;
    return diagnostics;
}

TEST(AudioCaptureStartupDiagnostics, ASlowStartIsDescribedInElevenFieldsWithoutOptionalTimings) {
    // 700 ms is above the threshold, and no optional stage timing is set, so only the eleven fixed
    // fields appear. Timings become whole milliseconds: 12.4 gives 12 and 350.2 gives 350, while
    // 640.5 gives 640, so a half is not always rounded up.
    const auto line = plainEngineStart().anomalyLine(700);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(startupLineFields(*line),
              (std::vector<std::string>{
                  "startup_anomaly=true", "capture_path=av_audio_engine", "startup_mode=async", "path_setup_ms=12",
                  "configure_total_ms=640", "retry_count=1", "scheduler_probe_target_ms=100", "main_probe_delay_ms=350",
                  "worker_probe_delay_ms=missed", "thermal_state=serious", "low_power_mode=true"}));
}

TEST(AudioCaptureStartupDiagnostics, OnlyAStartOfHalfASecondOrMoreGivesALine) {
    const auto diagnostics = plainEngineStart();
    // The threshold is inclusive at 500 ms. NaN and negative infinity give no line, while positive
    // infinity gives one.
    EXPECT_EQ(diagnostics.anomalyLine(499.9), std::nullopt);
    EXPECT_EQ(diagnostics.anomalyLine(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(diagnostics.anomalyLine(-std::numeric_limits<double>::infinity()), std::nullopt);
    ASSERT_TRUE(diagnostics.anomalyLine(500).has_value());
    EXPECT_TRUE(diagnostics.anomalyLine(500)->starts_with("startup_anomaly=true capture_path="));
    EXPECT_TRUE(diagnostics.anomalyLine(std::numeric_limits<double>::infinity()).has_value());
}

TEST(AudioCaptureStartupDiagnostics, PresentStageTimingsAndThePinnedStepsFollowInTheirOrder) {
    auto diagnostics = plainEngineStart();
    diagnostics.mode = AudioCaptureStartupMode::synchronous;
    diagnostics.scheduler = {std::nullopt, 101.6, false, true};
    diagnostics.stages.capturePath = AudioCaptureStartupPath::pinnedAUHAL;
    diagnostics.stages.rebuildMilliseconds = 30;
    diagnostics.stages.tapSetupMilliseconds = 2;
    diagnostics.stages.inputNodeMilliseconds = 1;
    // Thirteen pinned step timings, each with a distinct value so the first and last fields can be
    // told apart.
    diagnostics.stages.pinnedAUHAL = PinnedMicCapture::StartupStageTimings{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // A value with whitespace would split into a forged extra field; the expected count of 27
    // holds only because it is replaced by unknown.
    diagnostics.thermalState = "very hot\nfield=forged";
    const auto fields = startupLineFields(*diagnostics.anomalyLine(900));
    // Eleven fixed fields, then the three engine stage timings that are set, then the thirteen
    // pinned steps.
    ASSERT_EQ(fields.size(), 11u + 3u + 13u);
    EXPECT_EQ(fields[1], "capture_path=pinned_auhal");
    EXPECT_EQ(fields[2], "startup_mode=sync");
    EXPECT_EQ(fields[7], "main_probe_delay_ms=not_scheduled");
    EXPECT_EQ(fields[8], "worker_probe_delay_ms=102");
    EXPECT_EQ(fields[9], "thermal_state=unknown"); // outside its vocabulary
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 11, fields.begin() + 14),
              (std::vector<std::string>{"input_node_ms=1", "tap_setup_ms=2", "rebuild_ms=30"}));
    EXPECT_EQ(fields[14], "pinned_component_lookup_ms=1");
    EXPECT_EQ(fields.back(), "pinned_start_ms=13");
}

TEST(AudioCaptureStartupDiagnostics, AProbeFieldSaysWhetherItsLaneFired) {
    struct Case {
        std::optional<double> delay;
        bool scheduled;
        const char* expected;
    };
    const Case cases[] = {
        {12.6, true, "lane_ms=13"},
        {std::nullopt, true, "lane_ms=missed"},
        {12.6, false, "lane_ms=not_scheduled"},
        {std::nullopt, false, "lane_ms=not_scheduled"},
        {0.4, true, "lane_ms=0"},
    };
    // Being unscheduled wins over any delay, and a scheduled lane without a delay is missed.
    // Delays round to the nearest millisecond, so 0.4 gives 0 and 12.6 gives 13.
    for (const auto& c : cases)
        EXPECT_EQ(schedulerProbeField("lane_ms", c.delay, c.scheduled), c.expected);
}

} // namespace
} // namespace orvane
