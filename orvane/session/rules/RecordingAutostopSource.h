#pragma once

#include "orvane/capture/AudioCaptureDeadlineReason.h"
#include "platform/Uuid.h"

#include <optional>

namespace orvane {

// What ended a recording automatically: the wall-clock deadline of a session (with the deadline's reason), or the
// capture service reaching its captured-frame limit. Equal when the case and its values are equal.
struct RecordingAutostopSource {
    enum class Kind { wallClockDeadline, capturedFrames };

    static RecordingAutostopSource wallClockDeadline(platform::Uuid sessionID, AudioCaptureDeadlineReason reason) {
        return {Kind::wallClockDeadline, sessionID, reason};
    }
    static RecordingAutostopSource capturedFrames() { return {Kind::capturedFrames, std::nullopt, std::nullopt}; }

    Kind kind = Kind::capturedFrames;
    // Both set for `wallClockDeadline`, none for `capturedFrames`.
    std::optional<platform::Uuid> sessionID;
    std::optional<AudioCaptureDeadlineReason> reason;

    friend bool operator==(const RecordingAutostopSource&, const RecordingAutostopSource&) = default;
};

} // namespace orvane
