/*
 * Builds each capture error with the message the user reads and maps codes to the short strings a
 * trace carries. Only engineStartFailed keeps a reason, and that reason also ends its message. The
 * overload taking std::exception lets any caught error be reported, with "unexpected" for anything
 * that is not a capture error.
 */
#include "orvane/capture/AudioCaptureError.h"

namespace orvane {

AudioCaptureError::AudioCaptureError(AudioCaptureErrorCode code, std::string message, std::string reason)
    : CodedError(code, std::move(message)), reason_(std::move(reason)) {}

AudioCaptureError AudioCaptureError::engineStartFailed(std::string_view reason) {
    // The reason goes into both the message and reason_. Because operator== compares messages, two
    // engineStartFailed errors are equal only when their reasons match.
    return {AudioCaptureErrorCode::engineStartFailed, "Failed to start audio engine: " + std::string(reason),
            std::string(reason)};
}

AudioCaptureError AudioCaptureError::microphoneUnavailable() {
    // The other factories leave the reason empty through the constructor's default argument.
    return {AudioCaptureErrorCode::microphoneUnavailable, "Microphone input device is unavailable."};
}

AudioCaptureError AudioCaptureError::invalidAudioFormat() {
    return {AudioCaptureErrorCode::invalidAudioFormat, "Unable to configure audio capture format."};
}

AudioCaptureError AudioCaptureError::alreadyRecording() {
    return {AudioCaptureErrorCode::alreadyRecording, "Audio capture is already running."};
}

AudioCaptureError AudioCaptureError::notRecording() {
    return {AudioCaptureErrorCode::notRecording, "Audio capture is not running."};
}

AudioCaptureError AudioCaptureError::recoveryUnavailable() {
    return {AudioCaptureErrorCode::recoveryUnavailable, "Private capture recovery storage is unavailable."};
}

AudioCaptureError AudioCaptureError::recoveryInventoryFull() {
    return {AudioCaptureErrorCode::recoveryInventoryFull,
            "Saved recordings need attention before another recording can start."};
}

std::string_view audioCaptureErrorCode(AudioCaptureErrorCode code) {
    switch (code) {
    case AudioCaptureErrorCode::engineStartFailed:
        return "engine_start_failed";
    case AudioCaptureErrorCode::microphoneUnavailable:
        return "microphone_unavailable";
    case AudioCaptureErrorCode::invalidAudioFormat:
        return "invalid_audio_format";
    case AudioCaptureErrorCode::alreadyRecording:
        return "already_recording";
    case AudioCaptureErrorCode::notRecording:
        return "not_recording";
    case AudioCaptureErrorCode::recoveryUnavailable:
        return "recovery_unavailable";
    case AudioCaptureErrorCode::recoveryInventoryFull:
        return "recovery_inventory_full";
    }
    // The switch names every enumerator and has no default, so only a value outside them, such as
    // one cast from a stray integer, reaches this line.
    return "unexpected";
}

std::string_view audioCaptureErrorCode(const std::exception& error) {
    // dynamic_cast on a pointer yields null rather than throwing when the error is not an
    // AudioCaptureError, so other exceptions take the fallback.
    if (const auto* capture = dynamic_cast<const AudioCaptureError*>(&error))
        return audioCaptureErrorCode(capture->code());
    return "unexpected";
}

} // namespace orvane
