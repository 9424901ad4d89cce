/*
 * Formats the details strings of the trace events written between a hotkey press and a live
 * recording. Local helpers fix the number formats: whole milliseconds rounded half away from zero,
 * or one decimal through printf. Each public method only builds a string and shares no state, so
 * calls can come in any order.
 */
#include "orvane/session/rules/SessionStartTraceTexts.h"

#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/DiagnosticField.h"

#include <cmath>
#include <cstdio>

namespace orvane {
namespace {

// llround rounds half away from zero, so 12.5 gives "13" and -12.5 gives "-13".
std::string sessionStartWholeMilliseconds(double milliseconds) {
    return std::to_string(std::llround(milliseconds));
}

std::string sessionStartTenthsOfMilliseconds(double milliseconds) {
    // The buffer is wide enough that snprintf never cuts the text, and 3.14159 becomes "3.1".
    char text[400]; // "%.1f" of the largest double needs 311 characters
    std::snprintf(text, sizeof text, "%.1f", milliseconds);
    return text;
}

// Preflight is returned after the switch, so a value outside the enum also reads as preflight.
std::string_view captureSourceText(SessionStartTraceTexts::CaptureSource source) {
    switch (source) {
    case SessionStartTraceTexts::CaptureSource::optimistic:
        return "optimistic";
    case SessionStartTraceTexts::CaptureSource::adopted:
        return "preflight_skipped (optimistic start already ran)";
    case SessionStartTraceTexts::CaptureSource::preflight:
        break;
    }
    return "preflight";
}

} // namespace

// This delay goes through diagnosticNumberField, not the local whole-millisecond helper, so its
// format follows that helper.
std::string SessionStartTraceTexts::audioStartRequested(double deltaFromPressMilliseconds, CaptureSource source) {
    return diagnosticNumberField("delta_from_press_ms", deltaFromPressMilliseconds) +
           " source=" + std::string(captureSourceText(source));
}

std::string SessionStartTraceTexts::captureStarted(CaptureSource source) {
    return "Recording is live. source=" + std::string(captureSourceText(source));
}

// Only the short code from audioCaptureErrorCode is written, not the exception's what() text.
std::string SessionStartTraceTexts::captureStartFailed(const std::exception& error) {
    return "error_code=" + std::string(audioCaptureErrorCode(error));
}

std::string SessionStartTraceTexts::mainUnblockedAfterPress(double deltaFromPressMilliseconds) {
    return "delta_from_press_ms=" + sessionStartWholeMilliseconds(deltaFromPressMilliseconds);
}

// Target and source are inserted as given, and the delay is rounded whole, so 87.6 gives
// delta_from_press_ms=88.
std::string SessionStartTraceTexts::beginSessionStarted(std::string_view capturedTargetDescription,
                                                        std::string_view source, double deltaFromPressMilliseconds) {
    return "captured_target=" + std::string(capturedTargetDescription) + " source=" + std::string(source) +
           " delta_from_press_ms=" + sessionStartWholeMilliseconds(deltaFromPressMilliseconds);
}

// Await times keep one decimal, so 12.36 prints "12.4" and 0.04 prints "0.0".
std::string SessionStartTraceTexts::microphonePermissionChecked(MicrophonePermissionStatus status,
                                                                double awaitMilliseconds) {
    return "status=" + std::string(microphonePermissionName(status)) +
           " await_ms=" + sessionStartTenthsOfMilliseconds(awaitMilliseconds);
}

std::string SessionStartTraceTexts::staleAfterMicrophoneAwait(std::string_view source, double awaitMilliseconds) {
    return "source=" + std::string(source) + " await_ms=" + sessionStartTenthsOfMilliseconds(awaitMilliseconds);
}

// The comma goes before every reason but the first, so two reasons give "a,b" and an empty span
// gives "".
std::string SessionStartTraceTexts::sessionBlocked(std::span<const DictationBlockingReason> reasons) {
    std::string joined;
    for (const auto reason : reasons) {
        if (!joined.empty())
            joined += ',';
        joined += rawValue(reason);
    }
    return joined;
}

// Restricted is returned after the switch, so any value outside the other three cases reads as
// restricted.
std::string_view SessionStartTraceTexts::microphonePermissionName(MicrophonePermissionStatus status) {
    switch (status) {
    case MicrophonePermissionStatus::notDetermined:
        return "not_determined";
    case MicrophonePermissionStatus::authorized:
        return "authorized";
    case MicrophonePermissionStatus::denied:
        return "denied";
    case MicrophonePermissionStatus::restricted:
        break;
    }
    return "restricted";
}

} // namespace orvane
