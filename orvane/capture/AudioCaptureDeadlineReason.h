#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// What the capture owner learns from the service's side of a session.
enum class AudioCaptureConfigurationChange : std::uint8_t {
    capturedRouteLost,          // the capture's device or route is gone; what was captured is kept
    engineConfigurationChanged, // the engine's configuration changed while the service did not manage its lifetime
};

// Why the session's wall-clock deadline ended a recording.
enum class AudioCaptureDeadlineReason : std::uint8_t { noFrames, renderStalled, wallClockCap };

std::string_view wireValue(AudioCaptureDeadlineReason reason);

// The capture statistics the deadline reason is derived from, read together under the service's lock.
struct AudioCaptureDeadlineStatistics {
    std::int64_t framesWritten = 0;
    std::optional<double> lastAcceptedBufferUptime = std::nullopt; // seconds
    double maxRecordingSeconds = 0;
};

// noFrames when no buffer or no frame came; renderStalled when the last buffer is 2 s old or older at `nowUptime`
// (seconds); wallClockCap otherwise.
AudioCaptureDeadlineReason deadlineReason(const AudioCaptureDeadlineStatistics& statistics, double nowUptime);

} // namespace orvane
