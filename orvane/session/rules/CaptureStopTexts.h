#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/session/rules/CaptureAdmission.h"

#include <cstdint>
#include <string>

namespace orvane {

struct AudioCaptureSessionResult;

// The trace details, metadata and status texts of a capture stopped after a release, worded once here.
namespace capture_stop_text {

// "capture_stopped": the level summary and signal class, then the stop's stage timings when the capture has them.
std::string captureSignalDetails(const AudioCaptureSessionResult& capture, std::int64_t tailMilliseconds,
                                 float wholeCaptureRMS);
// The same for a capture whose samples were already let go: `sampleCount` stands for them.
std::string captureSignalDetails(const AudioCaptureSessionResult& capture, std::size_t sampleCount,
                                 std::int64_t tailMilliseconds, float wholeCaptureRMS);

// "pipeline_capture_done" metadata. A stop requested before the release was stamped counts 0, never negative.
DiagnosticFields pipelineCaptureDoneMetadata(std::int64_t releaseToCaptureDoneMs, std::int64_t releaseToStopRequestedMs,
                                             double captureDurationSeconds, std::size_t sampleCount,
                                             std::int64_t tailMilliseconds);

// "capture_truncated".
std::string captureTruncatedDetails(std::size_t sampleCount, double durationSeconds, bool autostopEnabled);

// "capture_skipped_silent", with the reason of the drop.
std::string captureSkippedSilentDetails(const CaptureSignalEvidence& evidence);

// "short_hold_cancelled" of a capture admitted but released too early.
std::string shortHoldDropDetails(double holdDurationSeconds, std::int64_t tailMilliseconds);

// The transcription status after a silent drop, levels in their shortest decimal form.
std::string silentDropDebugMessage(const CaptureSignalEvidence& evidence);

inline constexpr const char* kShortCaptureSkipped = "Short/empty capture skipped.";
inline constexpr const char* kShortHoldProtection = "Short-hold protection prevented text injection.";
inline constexpr const char* kShortHoldBeforeTranscription = "Short hold ended before cloud transcription started.";
inline constexpr const char* kShortHoldInjectionSkipped =
    "Session ended before the 450 ms hold threshold, so injection was skipped.";

} // namespace capture_stop_text

} // namespace orvane
