/*
 * Formats the details text of each capture-progress trace event as space-separated key=value
 * fields. Second values become milliseconds through one helper, and enum values are written in
 * their wire forms. The functions are independent and stateless. Only engineStartedDetails adds
 * fields conditionally, depending on how long the engine start took.
 */
#include "orvane/session/rules/CaptureProgressDetails.h"

#include "orvane/session/rules/DecimalText.h"

#include <algorithm>

namespace orvane::captureprogress {
namespace {

std::string progressMilliseconds(double seconds) {
    // Scaling by 1000 with zero decimals turns, for example, 1.5 s into 1500.
    return fixedDecimalText(seconds * 1000.0, 0);
}

} // namespace

std::string firstAudioBufferDetails(double sincePress) {
    return "delta_from_press_ms=" + progressMilliseconds(sincePress);
}

std::string firstNonSilentFrameDetails(double sincePress, float rms) {
    return "delta_from_press_ms=" + progressMilliseconds(sincePress) + " rms=" + fixedDecimalText(rms, 4);
}

std::string dispatchStartedDetails(double dispatchedSincePress, double dispatchLatency) {
    return "delta_from_press_ms=" + progressMilliseconds(dispatchedSincePress) +
           " dispatch_latency_ms=" + progressMilliseconds(dispatchLatency);
}

std::string engineStartedDetails(const EngineStart& start) {
    std::string details = "delta_from_press_ms=" + progressMilliseconds(start.runningSincePress) +
                          " engine_start_duration_ms=" + progressMilliseconds(start.duration) +
                          " capture_path=" + std::string(wireValue(start.capturePath)) +
                          " startup_mode=" + std::string(wireValue(start.mode)) +
                          " retry_count=" + std::to_string(start.retryCount);
    // A start under 0.5 s returns here, so a fast start never carries the anomaly line or the
    // config-change fields.
    if (start.duration < kEngineStartAnomalySeconds) {
        return details;
    }
    if (start.anomalyLine) {
        details += " " + *start.anomalyLine;
    }
    // An absent age writes config_change_seen=false. A present age is clamped at 0, so an age of
    // -0.002 s writes config_change_age_ms=0.
    if (!start.configurationChangeAge) {
        details += " config_change_seen=false";
    } else {
        details += " config_change_seen=true config_change_age_ms=" +
                   progressMilliseconds(std::max(0.0, *start.configurationChangeAge));
    }
    return details;
}

std::string routeResolvedDetails(const AudioCaptureRouteDiagnostics& route) {
    return "selection_mode=" + std::string(wireValue(route.selectionMode)) +
           " requested_device=" + std::string(wireValue(route.requestedDeviceAvailability)) +
           " default_input=" + std::string(wireValue(route.defaultInputAvailability)) +
           " transport_class=" + std::string(wireValue(route.transportClass)) +
           " capture_path=" + std::string(wireValue(route.capturePath));
}

} // namespace orvane::captureprogress
