/*
 * Maps the startup path and mode to the short strings a trace carries.
 */
#include "orvane/capture/AudioCapturePath.h"

namespace orvane {

std::string_view wireValue(AudioCaptureStartupPath path) {
    // Any value other than pinnedAUHAL reads as "av_audio_engine".
    return path == AudioCaptureStartupPath::pinnedAUHAL ? "pinned_auhal" : "av_audio_engine";
}

std::string_view wireValue(AudioCaptureStartupMode mode) {
    return mode == AudioCaptureStartupMode::synchronous ? "sync" : "async";
}

} // namespace orvane
