#pragma once

#include "orvane/capture/AudioCapturePath.h"
#include "orvane/capture/AudioCaptureRouteDiagnostics.h"

#include <optional>
#include <string>

namespace orvane {

// The details texts of the trace events a capture's progress reports become. Times are seconds; they are written as
// whole milliseconds (rounded, sign kept).
namespace captureprogress {

inline constexpr double kEngineStartAnomalySeconds = 0.5;

// "delta_from_press_ms=…"
std::string firstAudioBufferDetails(double sincePress);
// "delta_from_press_ms=… rms=…" (four decimals)
std::string firstNonSilentFrameDetails(double sincePress, float rms);
// "delta_from_press_ms=… dispatch_latency_ms=…"
std::string dispatchStartedDetails(double dispatchedSincePress, double dispatchLatency);

struct EngineStart {
    double runningSincePress = 0;
    double duration = 0; // from the start of the engine start to the running engine
    AudioCaptureStartupPath capturePath = AudioCaptureStartupPath::avAudioEngine;
    AudioCaptureStartupMode mode = AudioCaptureStartupMode::asynchronous;
    int retryCount = 0;
    // The capture service's anomaly text for a slow start.
    std::optional<std::string> anomalyLine;
    // Seconds from the last configuration change to the start of the engine start; none when none was seen.
    std::optional<double> configurationChangeAge;
};
// The start's figures; for a start of 0.5 s or more also the anomaly text and whether (and how long before) a
// configuration change was seen, its age never negative.
std::string engineStartedDetails(const EngineStart& start);

// "selection_mode=… requested_device=… default_input=… transport_class=… capture_path=…"
std::string routeResolvedDetails(const AudioCaptureRouteDiagnostics& route);

} // namespace captureprogress
} // namespace orvane
