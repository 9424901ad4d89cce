#pragma once

#include "orvane/capture/AudioCaptureSessionResult.h"
#include "orvane/records/TextOptions.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// A finished capture with everything needed to transcribe it again later with the same options: the capture that
// finalization works on, or the one the user cancelled with Escape and may bring back. Replaced or cleared as a whole.
struct HeldUndoAudio {
    platform::Uuid sessionID;
    AudioCaptureSessionResult captureResult;
    // System uptime at the release that ended the recording; 0 when Escape cancelled before any release.
    std::int64_t releaseUptimeMillis = 0;
    std::optional<std::string> clientAppBundleID;
    TextProcessingMode textProcessingMode = kDefaultTextProcessingMode;
    DictationTextStylePreferences textStylePreferences;
    TranscriptionModel transcriptionModel = kDefaultTranscriptionModel;
};

} // namespace orvane
