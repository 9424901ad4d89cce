/*
 * Tests the trace events built when an audio capture stops. One is a stall event that names the
 * stage and gives both times rounded to whole milliseconds. The other is an anomaly event, raised
 * only for a successful, measured stop whose total reached 500ms.
 */
#include "orvane/session/rules/AudioCaptureStopTraceEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

// A fixed session id, so that expected events can be compared whole.
const platform::Uuid kStopTraceSession = *platform::Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Stage times are fixed and only the request total varies, since the total is the value the
// anomaly threshold reads.
AudioCaptureSessionResult stopTraceResultTaking(double totalMilliseconds) {
    AudioCaptureSessionResult result;
    result.samples = {0.1f, 0.2f};
    result.sampleRate = 48000;
    AudioCaptureStopDiagnostics diagnostics;
    diagnostics.stages.queueWaitMilliseconds = 12.4;
    diagnostics.stages.snapshotMilliseconds = 3;
    diagnostics.stages.engineStopMilliseconds = 480;
    diagnostics.stages.requestTotalMilliseconds = totalMilliseconds;
    result.stopDiagnostics = diagnostics;
    return result;
}

TEST(AudioCaptureStopTraceEvents, AStallNamesTheStageAndBothElapsedTimesInWholeMilliseconds) {
    struct Case {
        AudioCaptureStopStallEvidence evidence;
        std::string details;
    };
    const std::vector<Case> cases = {
        {{AudioCaptureStopStage::waitingForQueue, 500.0, 500.0},
         "stop_stall=true stop_stage=waiting_for_queue stop_stage_elapsed_ms=500 stop_elapsed_ms=500"},
        {{AudioCaptureStopStage::engineStop, 612.6, 1040.4},
         "stop_stall=true stop_stage=engine_stop stop_stage_elapsed_ms=613 stop_elapsed_ms=1040"},
        {{AudioCaptureStopStage::pinnedDispose, 500.2, 731.0},
         "stop_stall=true stop_stage=pinned_dispose stop_stage_elapsed_ms=500 stop_elapsed_ms=731"},
    };
    for (const auto& [evidence, details] : cases) {
        // Each row gives a stage, its elapsed time and the total elapsed time, rounded to nearest:
        // 612.6 becomes 613, 1040.4 becomes 1040 and 500.2 becomes 500.
        const auto event = AudioCaptureStopTraceEvents::stall({kStopTraceSession}, evidence);
        EXPECT_EQ(event, (AudioCaptureStopTraceEvent{"audio_stop_stall", kStopTraceSession, details}));
    }
}

TEST(AudioCaptureStopTraceEvents, AStopOfHalfASecondOrMoreIsAnAnomalyCarryingTheStageFields) {
    const auto result = stopTraceResultTaking(500);

    const auto event = AudioCaptureStopTraceEvents::anomaly({kStopTraceSession}, result);

    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->name, "audio_stop_anomaly");
    EXPECT_EQ(event->sessionID, kStopTraceSession);
    // The details are the stage log fields prefixed with stop_anomaly=true, so their format comes
    // from logFields; a 12.4ms queue wait appears as 12.
    EXPECT_EQ(event->details, "stop_anomaly=true " + result.stopDiagnostics->stages.logFields());
    EXPECT_NE(event->details.find(" stop_queue_wait_ms=12 "), std::string::npos);
    EXPECT_NE(event->details.find(" stop_total_ms=500"), std::string::npos);
}

TEST(AudioCaptureStopTraceEvents, FastFailedOrUnmeasuredStopsAreNoAnomaly) {
    AudioCaptureSessionResult unmeasured = stopTraceResultTaking(900);
    unmeasured.stopDiagnostics.reset();
    // 499 and 499.99 fall short of 500 and the unmeasured stop has no diagnostics. Capture errors
    // yield no event, whatever the error.
    const std::vector<std::expected<AudioCaptureSessionResult, AudioCaptureError>> cases = {
        stopTraceResultTaking(499),
        stopTraceResultTaking(499.99),
        unmeasured,
        std::unexpected(AudioCaptureError::engineStartFailed("stop hung")),
        std::unexpected(AudioCaptureError::notRecording()),
    };
    for (const auto& result : cases)
        EXPECT_EQ(AudioCaptureStopTraceEvents::anomaly({kStopTraceSession}, result), std::nullopt);
}

} // namespace
} // namespace orvane
