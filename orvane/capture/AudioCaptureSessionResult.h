#pragma once

#include "orvane/capture/AudioCaptureStopDiagnostics.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class AudioCaptureRecoveryLease;

// What a finished capture hands back: the ring's mono samples oldest first, their rate and duration, whether the
// ring overwrote older audio, the level statistics of the capture and how the stop went.
struct AudioCaptureSessionResult {
    std::vector<float> samples;
    double sampleRate = 0;
    double duration = 0; // samples / sampleRate, 0 for a rate of 0 or less
    bool wasTruncated = false;
    float peakBufferRMS = 0;
    std::int64_t nonSilentBufferCount = 0;
    std::int64_t bufferCount = 0;
    std::optional<double> lastNonSilentBufferUptime = std::nullopt; // system uptime, seconds
    // Absent in the early copy handed over before the engine is rebuilt.
    std::optional<AudioCaptureStopDiagnostics> stopDiagnostics;
    // The hold on the capture's spool file, when the capture was spooled: whoever takes the result decides whether
    // the file is kept for the next launch or discarded.
    std::shared_ptr<AudioCaptureRecoveryLease> recoveryLease;

    friend bool operator==(const AudioCaptureSessionResult&, const AudioCaptureSessionResult&) = default;
};

} // namespace orvane
