/*
 * Checks the stop-side diagnostics: the log fields built from a stop's stage timings on each
 * capture path, the wire names of the stop stages and how they parse, and the root-mean-square
 * level helper. baseStopTimings fills the fields common to both paths. Each test then adds its
 * path's own step timings before reading logFields.
 */
#include "orvane/capture/AudioCaptureStopDiagnostics.h"

#include "orvane/capture/AudioLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace orvane {
namespace {

// Counts whitespace-separated words, which equals the number of key=value fields as long as no
// value holds whitespace.
std::size_t stopLineFieldCount(const std::string& line) {
    std::istringstream words(line);
    std::size_t count = 0;
    for (std::string word; words >> word;)
        ++count;
    return count;
}

AudioCaptureStopStageTimings baseStopTimings(AudioCaptureStartupPath path) {
    AudioCaptureStopStageTimings timings;
    timings.capturePath = path;
    timings.engineRunningBeforeStop = true;
    // A value that appears nowhere else, so a test can search the line for it and show that the
    // buffer age is left out.
    timings.lastBufferAgeMilliseconds = 999;
    timings.queueWaitMilliseconds = 1.2;
    timings.epochInvalidateMilliseconds = 0.5;
    timings.snapshotMilliseconds = 3.5;
    timings.teardownMilliseconds = 40;
    // Just below a half, so it must come out as 55 in the line.
    timings.requestTotalMilliseconds = 55.49;
    return timings;
}

TEST(AudioCaptureStopDiagnostics, AnEngineStopLineHasItsFiveTotalsAndTheEngineSteps) {
    auto timings = baseStopTimings(AudioCaptureStartupPath::avAudioEngine);
    timings.engineRemoveTapMilliseconds = 1;
    timings.engineStopMilliseconds = 20;
    timings.engineResetMilliseconds = 3;
    timings.rebuildAfterStopMilliseconds = 15;
    // The expected line shows the rounding: 1.2 gives 1, 0.5 gives 0 and 3.5 gives 4, so halves go
    // to the even neighbour.
    EXPECT_EQ(timings.logFields(), "capture_path=av_audio_engine stop_queue_wait_ms=1 stop_epoch_invalidate_ms=0 "
                                   "stop_snapshot_ms=4 stop_teardown_ms=40 stop_total_ms=55 "
                                   "stop_engine_remove_tap_ms=1 stop_engine_stop_ms=20 stop_engine_reset_ms=3 "
                                   "stop_rebuild_ms=15");
    // The capture path, five totals and four engine steps make ten.
    EXPECT_EQ(stopLineFieldCount(timings.logFields()), 10u);
}

TEST(AudioCaptureStopDiagnostics, APinnedStopLineHasTheFourTeardownSteps) {
    auto timings = baseStopTimings(AudioCaptureStartupPath::pinnedAUHAL);
    // Given in the order output unit, uninitialize, dispose, total. The line prints the total
    // first and then the three steps.
    timings.pinnedAUHAL = PinnedMicCapture::StopStageTimings{10, 20, 30, 61};
    const auto line = timings.logFields();
    EXPECT_TRUE(line.starts_with("capture_path=pinned_auhal "));
    EXPECT_TRUE(line.ends_with("stop_pinned_total_ms=61 stop_pinned_output_unit_ms=10 stop_pinned_uninitialize_ms=20 "
                               "stop_pinned_dispose_ms=30"));
    // The capture path, five totals, the pinned total and three pinned steps also make ten, so no
    // engine fields appear on this path.
    EXPECT_EQ(stopLineFieldCount(line), 10u);
    EXPECT_EQ(line.find("999"), std::string::npos); // the last buffer's age is not part of the line
}

TEST(AudioCaptureStopDiagnostics, StagesHaveTheirWireValuesAndParseBackExactly) {
    const std::pair<AudioCaptureStopStage, const char*> stages[] = {
        {AudioCaptureStopStage::waitingForQueue, "waiting_for_queue"},
        {AudioCaptureStopStage::invalidateTap, "invalidate_tap"},
        {AudioCaptureStopStage::pinnedOutputUnitStop, "pinned_output_unit_stop"},
        {AudioCaptureStopStage::pinnedUninitialize, "pinned_uninitialize"},
        {AudioCaptureStopStage::pinnedDispose, "pinned_dispose"},
        {AudioCaptureStopStage::engineRemoveTap, "engine_remove_tap"},
        {AudioCaptureStopStage::engineStop, "engine_stop"},
        {AudioCaptureStopStage::engineReset, "engine_reset"},
        {AudioCaptureStopStage::snapshot, "snapshot"},
        {AudioCaptureStopStage::rebuildAfterStop, "rebuild_after_stop"},
    };
    // Each stage must map to its wire name and back, so the table pins both directions at once.
    for (const auto& [stage, wire] : stages) {
        EXPECT_EQ(wireValue(stage), wire);
        EXPECT_EQ(audioCaptureStopStageFromWireValue(wire), stage);
    }
    // Parsing is exact: a different case, a hyphen in place of the underscore, or an empty string
    // gives nothing.
    EXPECT_EQ(audioCaptureStopStageFromWireValue("Snapshot"), std::nullopt);
    EXPECT_EQ(audioCaptureStopStageFromWireValue("engine-stop"), std::nullopt);
    EXPECT_EQ(audioCaptureStopStageFromWireValue(""), std::nullopt);
    // Teardown step indices 0 to 2 map onto the three pinned stages in order; any index outside
    // that range gives nothing.
    EXPECT_EQ(pinnedTeardownStage(0), AudioCaptureStopStage::pinnedOutputUnitStop);
    EXPECT_EQ(pinnedTeardownStage(2), AudioCaptureStopStage::pinnedDispose);
    EXPECT_EQ(pinnedTeardownStage(3), std::nullopt);
    EXPECT_EQ(pinnedTeardownStage(-1), std::nullopt);
}

TEST(AudioLevel, RootMeanSquareOfSamples) {
    // An empty span gives 0 rather than dividing by zero. For 3 and 4, the mean of the squares is
    // (9 + 16) / 2 = 12.5.
    EXPECT_EQ(rootMeanSquare({}), 0.0f);
    const std::vector<float> square{0.5f, -0.5f, 0.5f, -0.5f};
    EXPECT_EQ(rootMeanSquare(square), 0.5f);
    const std::vector<float> mixed{3.0f, 4.0f};
    EXPECT_EQ(rootMeanSquare(mixed), std::sqrt(12.5f));
}

} // namespace
} // namespace orvane
