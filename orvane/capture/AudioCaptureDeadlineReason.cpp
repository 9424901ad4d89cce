#include "orvane/capture/AudioCaptureDeadlineReason.h"

namespace orvane {

namespace {
// A render thread that has been silent this long has stalled rather than merely run out of time.
constexpr double kRenderStallSeconds = 2;
} // namespace

std::string_view wireValue(AudioCaptureDeadlineReason reason) {
    switch (reason) {
    case AudioCaptureDeadlineReason::noFrames:
        return "no_frames";
    case AudioCaptureDeadlineReason::renderStalled:
        return "render_stalled";
    case AudioCaptureDeadlineReason::wallClockCap:
        return "wall_clock_cap";
    }
    return "wall_clock_cap";
}

AudioCaptureDeadlineReason deadlineReason(const AudioCaptureDeadlineStatistics& statistics, double nowUptime) {
    if (!statistics.lastAcceptedBufferUptime || statistics.framesWritten <= 0)
        return AudioCaptureDeadlineReason::noFrames;
    if (nowUptime - *statistics.lastAcceptedBufferUptime >= kRenderStallSeconds)
        return AudioCaptureDeadlineReason::renderStalled;
    return AudioCaptureDeadlineReason::wallClockCap;
}

} // namespace orvane
