#pragma once

#include "concurrency/Error.h"

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

enum class AudioCaptureErrorCode : std::uint8_t {
    engineStartFailed,
    microphoneUnavailable,
    invalidAudioFormat,
    alreadyRecording,
    notRecording,
    recoveryUnavailable,
    recoveryInventoryFull,
};

// A capture that could not start or stop. The message is what the user reads; engineStartFailed carries the reason
// after "Failed to start audio engine: ".
class AudioCaptureError : public CodedError<AudioCaptureErrorCode> {
public:
    static AudioCaptureError engineStartFailed(std::string_view reason);
    static AudioCaptureError microphoneUnavailable();
    static AudioCaptureError invalidAudioFormat();
    static AudioCaptureError alreadyRecording();
    static AudioCaptureError notRecording();
    static AudioCaptureError recoveryUnavailable();
    static AudioCaptureError recoveryInventoryFull();

    // The reason of engineStartFailed; empty for the other cases.
    const std::string& reason() const { return reason_; }

    // The same case, and for engineStartFailed the same message.
    friend bool operator==(const AudioCaptureError& a, const AudioCaptureError& b) {
        return a.code() == b.code() && a.message() == b.message();
    }

private:
    AudioCaptureError(AudioCaptureErrorCode code, std::string message, std::string reason = {});
    std::string reason_;
};

// The short code a trace carries: "engine_start_failed", "microphone_unavailable", "invalid_audio_format",
// "already_recording", "not_recording", "recovery_unavailable", "recovery_inventory_full".
std::string_view audioCaptureErrorCode(AudioCaptureErrorCode code);
// The short code of any error: the capture error's own, "unexpected" for an error of another kind.
std::string_view audioCaptureErrorCode(const std::exception& error);

} // namespace orvane
