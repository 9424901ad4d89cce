/*
 * Words the trace details, pipeline metadata and status texts of a capture stopped after a
 * release. The trace texts write seconds as zero-decimal milliseconds, while the pipeline metadata
 * truncates toward zero into an integer. The signal class and the silent-drop reason come from
 * capture_admission, so these texts follow the admission rules without restating them.
 */
#include "orvane/session/rules/CaptureStopTexts.h"

#include "orvane/capture/AudioCaptureSessionResult.h"
#include "orvane/session/rules/DecimalText.h"

#include <cmath>

namespace orvane::capture_stop_text {

namespace {

// Used by the trace texts: 1.5 s is written as 1500.
std::string captureStopMilliseconds(double seconds) {
    return fixedDecimalText(seconds * 1000.0, 0);
}

// Whole milliseconds truncated toward zero, as the pipeline metadata counts a capture's length.
std::int64_t truncatedCaptureMilliseconds(double seconds) {
    // Truncation gives 1234 for 1.2349 s and 0 for -0.0007 s. An infinite or NaN product is mapped
    // to 0 before it reaches a cast whose result the language leaves undefined.
    const double milliseconds = std::trunc(seconds * 1000.0);
    return std::isfinite(milliseconds) ? static_cast<std::int64_t>(milliseconds) : 0;
}

} // namespace

std::string captureSignalDetails(const AudioCaptureSessionResult& capture, std::int64_t tailMilliseconds,
                                 float wholeCaptureRMS) {
    // Delegates with the capture's own sample count.
    return captureSignalDetails(capture, capture.samples.size(), tailMilliseconds, wholeCaptureRMS);
}

std::string captureSignalDetails(const AudioCaptureSessionResult& capture, std::size_t sampleCount,
                                 std::int64_t tailMilliseconds, float wholeCaptureRMS) {
    auto evidence = CaptureSignalEvidence::of(capture, wholeCaptureRMS);
    // CaptureSignalEvidence::of takes the count from the capture's sample vector, so it is
    // overwritten with the passed count. Otherwise a capture whose samples were already let go
    // would classify as digital_zero.
    evidence.sampleCount = sampleCount;
    std::string details = "duration_ms=" + captureStopMilliseconds(capture.duration) +
                          " sample_rate=" + fixedDecimalText(capture.sampleRate, 0) +
                          " sample_count=" + std::to_string(sampleCount) +
                          " buffer_count=" + std::to_string(capture.bufferCount) +
                          " peak_rms=" + fixedDecimalText(capture.peakBufferRMS, 5) +
                          " non_silent_buffer_count=" + std::to_string(capture.nonSilentBufferCount) +
                          " whole_capture_rms=" + fixedDecimalText(wholeCaptureRMS, 5) +
                          " signal_class=" + std::string(wireValue(capture_admission::classify(evidence))) +
                          " tail_ms=" + std::to_string(tailMilliseconds);
    // Without stop diagnostics the details end after tail_ms.
    if (!capture.stopDiagnostics)
        return details;
    const auto& stages = capture.stopDiagnostics->stages;
    details += " " + stages.logFields();
    // Each optional stage value is written only when present, so a missing value leaves out its
    // key entirely rather than writing a placeholder.
    if (stages.engineRunningBeforeStop)
        details += std::string(" engine_running_before_stop=") + (*stages.engineRunningBeforeStop ? "true" : "false");
    if (stages.lastBufferAgeMilliseconds)
        details += " last_buffer_age_ms=" + fixedDecimalText(*stages.lastBufferAgeMilliseconds, 0);
    return details;
}

DiagnosticFields pipelineCaptureDoneMetadata(std::int64_t releaseToCaptureDoneMs, std::int64_t releaseToStopRequestedMs,
                                             double captureDurationSeconds, std::size_t sampleCount,
                                             std::int64_t tailMilliseconds) {
    // Only the stop-requested gap is clamped at 0. The capture-done gap and tail_ms are written as
    // given, and the capture length uses the truncating helper.
    return {
        {"release_to_capture_done_ms", std::to_string(releaseToCaptureDoneMs)},
        {"release_to_stop_requested_ms", std::to_string(releaseToStopRequestedMs < 0 ? 0 : releaseToStopRequestedMs)},
        {"capture_duration_ms", std::to_string(truncatedCaptureMilliseconds(captureDurationSeconds))},
        {"samples", std::to_string(sampleCount)},
        {"tail_ms", std::to_string(tailMilliseconds)},
    };
}

std::string captureTruncatedDetails(std::size_t sampleCount, double durationSeconds, bool autostopEnabled) {
    return "samples=" + std::to_string(sampleCount) + " duration_ms=" + captureStopMilliseconds(durationSeconds) +
           " autostop_enabled=" + (autostopEnabled ? "true" : "false");
}

// The reason depends on duration alone: a 0.2 s capture gives too_short and a 6 s one gives
// digital_zero_or_long_silence, whatever its levels.
std::string captureSkippedSilentDetails(const CaptureSignalEvidence& evidence) {
    return "peakRMS=" + fixedDecimalText(evidence.peakBufferRMS, 5) +
           " nonSilentBuffers=" + std::to_string(evidence.nonSilentBufferCount) +
           " wholeCaptureRMS=" + fixedDecimalText(evidence.wholeCaptureRMS, 5) +
           " dur_ms=" + captureStopMilliseconds(evidence.durationSeconds) +
           " reason=" + std::string(capture_admission::silentDropReason(evidence.durationSeconds));
}

std::string shortHoldDropDetails(double holdDurationSeconds, std::int64_t tailMilliseconds) {
    // The hold is rounded through the millisecond helper, while tail_ms is already an integer
    // count.
    return "hold_ms=" + captureStopMilliseconds(holdDurationSeconds) + " tail_ms=" + std::to_string(tailMilliseconds);
}

std::string silentDropDebugMessage(const CaptureSignalEvidence& evidence) {
    // Unlike the trace texts, the levels and the duration are written through shortestDecimalText,
    // with the duration in seconds rather than milliseconds.
    return "Audio too short or digital zero (peakRMS=" + shortestDecimalText(evidence.peakBufferRMS) +
           ", nonSilentBuffers=" + std::to_string(evidence.nonSilentBufferCount) +
           ", dur=" + shortestDecimalText(evidence.durationSeconds) + "s) — skipped";
}

} // namespace orvane::capture_stop_text
