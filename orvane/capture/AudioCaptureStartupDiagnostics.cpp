/*
 * Builds the one-line trace record for a slow capture start. anomalyLine collects the fixed
 * fields, the stage timings that were taken and the pinned unit's fields into a list, then joins
 * them with single spaces. The helpers keep the probe and thermal values to a closed set of words.
 */
#include "orvane/capture/AudioCaptureStartupDiagnostics.h"

#include "orvane/capture/DiagnosticField.h"

#include <array>
#include <ranges>
#include <utility>
#include <vector>

namespace orvane {

namespace {

constexpr std::array<std::string_view, 5> kThermalStates{"nominal", "fair", "serious", "critical", "unknown"};

// Any text outside kThermalStates becomes "unknown", so the field never carries free text.
std::string_view closedThermalState(std::string_view state) {
    return std::ranges::find(kThermalStates, state) != kThermalStates.end() ? state : "unknown";
}

// Fields are separated by single spaces, with none at either end: {"a=1","b=2"} gives "a=1 b=2".
std::string joined(const std::vector<std::string>& fields) {
    std::string line;
    for (const auto& field : fields) {
        if (!line.empty())
            line += ' ';
        line += field;
    }
    return line;
}

} // namespace

// Scheduled is tested first, so a lane that was not scheduled reads not_scheduled even when a
// delay is set.
std::string schedulerProbeField(std::string_view key, std::optional<double> delay, bool scheduled) {
    if (!scheduled)
        return std::string(key) + "=not_scheduled";
    if (!delay)
        return std::string(key) + "=missed";
    return diagnosticNumberField(key, *delay);
}

std::optional<std::string> AudioCaptureStartupDiagnostics::anomalyLine(double engineStartMilliseconds) const {
    // Written so that a duration that is not a number gives no line.
    if (!(engineStartMilliseconds >= kAnomalyThresholdMilliseconds))
        return std::nullopt;
    // The eleven fixed fields appear in every line, in this order, before any optional one.
    std::vector<std::string> fields{
        "startup_anomaly=true",
        "capture_path=" + std::string(wireValue(stages.capturePath)),
        "startup_mode=" + std::string(wireValue(mode)),
        diagnosticNumberField("path_setup_ms", stages.pathSetupMilliseconds),
        diagnosticNumberField("configure_total_ms", stages.configureTotalMilliseconds),
        "retry_count=" + std::to_string(stages.retryCount),
        diagnosticNumberField("scheduler_probe_target_ms", kSchedulerProbeTargetMilliseconds),
        schedulerProbeField("main_probe_delay_ms", scheduler.mainProbeDelayMilliseconds, scheduler.mainProbeScheduled),
        schedulerProbeField("worker_probe_delay_ms", scheduler.workerProbeDelayMilliseconds,
                            scheduler.workerProbeScheduled),
        "thermal_state=" + std::string(closedThermalState(thermalState)),
        std::string("low_power_mode=") + (lowPowerModeEnabled ? "true" : "false"),
    };
    // These are references to the optional members, so each stage is tested in place. An absent
    // stage leaves its key out rather than writing a zero.
    const std::pair<std::string_view, const std::optional<double>&> optionalStages[] = {
        {"input_node_ms", stages.inputNodeMilliseconds},
        {"input_format_ms", stages.inputFormatMilliseconds},
        {"tap_setup_ms", stages.tapSetupMilliseconds},
        {"prepare_ms", stages.prepareMilliseconds},
        {"engine_start_call_ms", stages.engineStartMilliseconds},
        {"rebuild_ms", stages.rebuildMilliseconds},
    };
    for (const auto& [key, value] : optionalStages)
        if (value)
            fields.push_back(diagnosticNumberField(key, *value));
    // The pinned unit's own fields are moved onto the end, after the engine stages.
    if (stages.pinnedAUHAL)
        std::ranges::move(stages.pinnedAUHAL->logFields(), std::back_inserter(fields));
    return joined(fields);
}

} // namespace orvane
