/*
 * Maps stop stages to their wire names and back, and maps the pinned unit's teardown steps onto
 * stop stages. Renders one stop's timings as a line of space-separated key=value fields for the
 * session trace. One table serves both directions of the name mapping.
 */
#include "orvane/capture/AudioCaptureStopDiagnostics.h"

#include "orvane/capture/DiagnosticField.h"

#include <array>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// Entries follow the enum's declaration order, because wireValue indexes this table by the stage's
// underlying value. Adding or reordering a stage needs this table changed to match.
constexpr std::array<std::pair<AudioCaptureStopStage, std::string_view>, 10> kStopStageWireValues{{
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
}};

} // namespace

std::string_view wireValue(AudioCaptureStopStage stage) {
    // For example, engineStop has value 6 and reads entry 6, engine_stop.
    return kStopStageWireValues[static_cast<std::size_t>(stage)].second;
}

std::optional<AudioCaptureStopStage> audioCaptureStopStageFromWireValue(std::string_view value) {
    // A linear walk over the ten names. The match is exact, so "Engine_Stop" gives none.
    for (const auto& [stage, wire] : kStopStageWireValues)
        if (wire == value)
            return stage;
    return std::nullopt;
}

// Steps outside 0 to 2 give none before any cast, so no out-of-range stage value is ever made.
std::optional<AudioCaptureStopStage> pinnedTeardownStage(int step) {
    if (step < 0 || step > 2)
        return std::nullopt;
    // Step 0 becomes value 2, pinnedOutputUnitStop; step 1 becomes pinnedUninitialize; step 2
    // becomes pinnedDispose.
    return static_cast<AudioCaptureStopStage>(step + 2);
}

std::string AudioCaptureStopStageTimings::logFields() const {
    // The path and the five stage totals always appear, even when a total is zero.
    std::vector<std::string> fields{
        "capture_path=" + std::string(wireValue(capturePath)),
        diagnosticNumberField("stop_queue_wait_ms", queueWaitMilliseconds),
        diagnosticNumberField("stop_epoch_invalidate_ms", epochInvalidateMilliseconds),
        diagnosticNumberField("stop_snapshot_ms", snapshotMilliseconds),
        diagnosticNumberField("stop_teardown_ms", teardownMilliseconds),
        diagnosticNumberField("stop_total_ms", requestTotalMilliseconds),
    };
    // The pinned teardown's four fields are written together whenever the pinned timings exist.
    if (pinnedAUHAL) {
        fields.push_back(diagnosticNumberField("stop_pinned_total_ms", pinnedAUHAL->totalMilliseconds));
        fields.push_back(diagnosticNumberField("stop_pinned_output_unit_ms", pinnedAUHAL->outputUnitStopMilliseconds));
        fields.push_back(diagnosticNumberField("stop_pinned_uninitialize_ms", pinnedAUHAL->uninitializeMilliseconds));
        fields.push_back(diagnosticNumberField("stop_pinned_dispose_ms", pinnedAUHAL->disposeMilliseconds));
    }
    // Each engine step is written only when it ran, so a stop without the engine leaves these keys
    // out. The order here fixes their order in the line.
    const std::pair<std::string_view, const std::optional<double>&> engineSteps[] = {
        {"stop_engine_remove_tap_ms", engineRemoveTapMilliseconds},
        {"stop_engine_stop_ms", engineStopMilliseconds},
        {"stop_engine_reset_ms", engineResetMilliseconds},
        {"stop_rebuild_ms", rebuildAfterStopMilliseconds},
    };
    for (const auto& [key, value] : engineSteps)
        if (value)
            fields.push_back(diagnosticNumberField(key, *value));
    // Joined with single spaces, with none at either end.
    std::string line;
    for (const auto& field : fields) {
        if (!line.empty())
            line += ' ';
        line += field;
    }
    return line;
}

} // namespace orvane
