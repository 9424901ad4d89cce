/*
 * Builds the two trace events of a capture stop, each stamped with the session ID of the binding
 * so that the main thread can file it in that session's trace. The stall event is always built
 * from watchdog evidence. The anomaly event is built only from a successful result that carries
 * stop diagnostics and whose request total reaches the threshold.
 */
#include "orvane/session/rules/AudioCaptureStopTraceEvents.h"

#include "orvane/capture/DiagnosticField.h"

#include <string>

namespace orvane {

AudioCaptureStopTraceEvent AudioCaptureStopTraceEvents::stall(const AudioCaptureStopTraceBinding& binding,
                                                              const AudioCaptureStopStallEvidence& evidence) {
    // The details are space-separated key=value pairs: the stall flag, the stage in its wire form,
    // then the stage's elapsed time and the whole stop's elapsed time.
    std::string details = "stop_stall=true stop_stage=";
    details += wireValue(evidence.stage);
    details += ' ' + diagnosticNumberField("stop_stage_elapsed_ms", evidence.stageElapsedMilliseconds);
    details += ' ' + diagnosticNumberField("stop_elapsed_ms", evidence.stopElapsedMilliseconds);
    return {"audio_stop_stall", binding.sessionID, std::move(details)};
}

std::optional<AudioCaptureStopTraceEvent>
AudioCaptureStopTraceEvents::anomaly(const AudioCaptureStopTraceBinding& binding,
                                     const std::expected<AudioCaptureSessionResult, AudioCaptureError>& result) {
    if (!result || !result->stopDiagnostics)
        return std::nullopt;
    const auto& stages = result->stopDiagnostics->stages;
    // The comparison is negated so that a NaN total is also rejected, since NaN >= 500 is false. A
    // total of exactly 500 ms passes.
    if (!(stages.requestTotalMilliseconds >= kAnomalyThresholdMilliseconds))
        return std::nullopt;
    return AudioCaptureStopTraceEvent{"audio_stop_anomaly", binding.sessionID,
                                      "stop_anomaly=true " + stages.logFields()};
}

} // namespace orvane
