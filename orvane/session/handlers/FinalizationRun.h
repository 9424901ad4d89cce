#pragma once

#include "orvane/capture/AudioCaptureSessionResult.h"
#include "orvane/records/TextOptions.h"
#include "orvane/transcription/TavrinAudioEncoding.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>

namespace orvane {

// What the finalization task of one session carries from the moment finalization starts: the session, the release
// it began with, the admitted capture, the audio encoding started at the stop (when there is one) and the text style
// that was in force at release, so a later change of the settings cannot restyle this dictation.
struct FinalizationRun {
    platform::Uuid sessionID;
    std::int64_t releaseUptimeMillis = 0;
    AudioCaptureSessionResult captureResult;
    std::optional<TavrinAudioEncoding> earlyEncoding;
    DictationTextStylePreferences textStylePreferences;

    // Stops the early encoding, so no encoder keeps running for a dictation that ended.
    void cancelEarlyEncoding() const {
        if (earlyEncoding && earlyEncoding->task.isValid()) {
            earlyEncoding->task.cancel();
        }
    }
};

} // namespace orvane
