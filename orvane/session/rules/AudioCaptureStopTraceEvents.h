#pragma once

#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/AudioCaptureSessionResult.h"
#include "orvane/capture/AudioCaptureStopWatchdog.h"
#include "orvane/session/rules/AudioCaptureStopTraceEvent.h"

#include <expected>
#include <optional>

namespace orvane {

// The two diagnostic events of a capture stop. They change nothing and show nothing; they only leave evidence of a
// stop that hung or took long in the trace of the session the stop belongs to. Both are built on the capture side
// (watchdog or capture queue) and recorded later on the main thread.
struct AudioCaptureStopTraceEvents {
    // A stop whose whole request took this long is an anomaly worth a trace, even when no single stage stalled.
    static constexpr double kAnomalyThresholdMilliseconds = 500;

    // "audio_stop_stall": a stop stage the watchdog saw still running after 500 ms.
    static AudioCaptureStopTraceEvent stall(const AudioCaptureStopTraceBinding& binding,
                                            const AudioCaptureStopStallEvidence& evidence);
    // "audio_stop_anomaly": a successful stop that reports its timings and took 500 ms or more in all; none otherwise.
    static std::optional<AudioCaptureStopTraceEvent>
    anomaly(const AudioCaptureStopTraceBinding& binding,
            const std::expected<AudioCaptureSessionResult, AudioCaptureError>& result);
};

} // namespace orvane
