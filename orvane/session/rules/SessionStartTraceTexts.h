#pragma once

#include "orvane/capture/MicrophonePermission.h"
#include "orvane/session/rules/DictationBlockingReason.h"

#include <exception>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// The details texts of the trace events written while a press turns into a recording: the capture start, the session
// begin and its microphone check. Times are milliseconds; each text rounds the way its readers expect.
struct SessionStartTraceTexts {
    // How the capture of a session came to run: started at the press, found running at the begin, or started by the
    // begin itself.
    enum class CaptureSource { optimistic, adopted, preflight };

    // "audio_start_requested": "delta_from_press_ms=%.0f source=optimistic" or "... source=preflight".
    static std::string audioStartRequested(double deltaFromPressMilliseconds, CaptureSource source);
    // "capture_started": "Recording is live. source=" + how.
    static std::string captureStarted(CaptureSource source);
    // "audio_start_optimistic_failed" and "capture_start_failed": "error_code=" + the capture error's short code.
    static std::string captureStartFailed(const std::exception& error);
    // "main_unblocked_after_press": "delta_from_press_ms=" + whole milliseconds, half away from zero.
    static std::string mainUnblockedAfterPress(double deltaFromPressMilliseconds);
    // "begin_session_started": the press's target, the begin's source and its delay, whole milliseconds.
    static std::string beginSessionStarted(std::string_view capturedTargetDescription, std::string_view source,
                                           double deltaFromPressMilliseconds);
    // "microphone_permission_checked": "status=" + status name + " await_ms=%.1f".
    static std::string microphonePermissionChecked(MicrophonePermissionStatus status, double awaitMilliseconds);
    // "begin_session_stale_after_microphone_await": "source=" + source + " await_ms=%.1f".
    static std::string staleAfterMicrophoneAwait(std::string_view source, double awaitMilliseconds);

    // "begin_session_blocked": the reasons' raw values joined by ",".
    static std::string sessionBlocked(std::span<const DictationBlockingReason> reasons);

    // "not_determined", "authorized", "denied", "restricted".
    static std::string_view microphonePermissionName(MicrophonePermissionStatus status);
};

} // namespace orvane
