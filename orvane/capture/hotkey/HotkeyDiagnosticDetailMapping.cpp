/*
 * Turns failures and states from the hotkey monitor, audio capture, transcription client,
 * microphone permission and focus preflight into HotkeyDiagnosticDetail codes. It also parses the
 * monitor observation enumerations back from their raw text. The error mappers recover the
 * concrete error type from a std::exception with dynamic_cast and then switch on its case. Each
 * switch names every enumerator and has no default; the return after it covers a value that no
 * case names. The three raw parsers share one helper that scans a fixed list of candidates.
 */
#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"

#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitorError.h"
#include "orvane/records/TranscriptionIssue.h"

#include <algorithm>

namespace orvane {

using Detail = HotkeyDiagnosticDetail;

std::optional<HotkeyDiagnosticDetail> hotkeyDiagnosticDetailForMonitorError(const std::exception& error) {
    // A pointer dynamic_cast yields null instead of throwing when the error is of another dynamic
    // type, so any foreign exception ends here with no detail.
    const auto* monitorError = dynamic_cast<const GlobalHotkeyMonitorError*>(&error);
    if (!monitorError)
        return std::nullopt;
    switch (monitorError->code()) {
    case GlobalHotkeyMonitorErrorCode::eventHandlerInstallationFailed:
        return Detail::monitorEventHandlerInstallation;
    case GlobalHotkeyMonitorErrorCode::modifierMonitorInstallationFailed:
        return Detail::monitorModifierInstallation;
    case GlobalHotkeyMonitorErrorCode::hotkeyRegistrationFailed:
        return Detail::monitorHotkeyRegistration;
    }
    // Reached only when the code holds a value that none of the three cases name.
    return std::nullopt;
}

std::optional<HotkeyDiagnosticDetail>
hotkeyDiagnosticDetailForBlockingReasons(std::span<const DictationBlockingReason> reasons) {
    // A linear search over the span. Accessibility permission is never consulted, and an empty
    // span gives none. Example: {microphonePermission, accessibilityPermission,
    // microphonePermission} yields blockedMicrophonePermission.
    auto has = [&](DictationBlockingReason reason) { return std::ranges::find(reasons, reason) != reasons.end(); };
    bool hotkey = has(DictationBlockingReason::hotkeyRegistration);
    bool microphone = has(DictationBlockingReason::microphonePermission);
    // The combined case is tested first, so a span holding both reasons reports both rather than
    // whichever single test would come first.
    if (hotkey && microphone)
        return Detail::blockedMicrophoneAndHotkey;
    if (hotkey)
        return Detail::blockedHotkeyRegistration;
    if (microphone)
        return Detail::blockedMicrophonePermission;
    return std::nullopt;
}

HotkeyDiagnosticDetail hotkeyDiagnosticDetailForAudioError(const std::exception& error) {
    const auto* captureError = dynamic_cast<const AudioCaptureError*>(&error);
    // Unlike the monitor mapper, an error of another type still gets a detail, audioUnknown,
    // rather than none.
    if (!captureError)
        return Detail::audioUnknown;
    switch (captureError->code()) {
    case AudioCaptureErrorCode::engineStartFailed:
        return Detail::audioEngineStartFailed;
    case AudioCaptureErrorCode::microphoneUnavailable:
        return Detail::audioMicrophoneUnavailable;
    case AudioCaptureErrorCode::invalidAudioFormat:
        return Detail::audioInvalidFormat;
    case AudioCaptureErrorCode::alreadyRecording:
        return Detail::audioAlreadyRecording;
    case AudioCaptureErrorCode::notRecording:
        return Detail::audioNotRecording;
    case AudioCaptureErrorCode::recoveryUnavailable:
        return Detail::audioRecoveryUnavailable;
    case AudioCaptureErrorCode::recoveryInventoryFull:
        return Detail::audioRecoveryInventoryFull;
    }
    // Reached only for a code value outside the listed cases.
    return Detail::audioUnknown;
}

HotkeyDiagnosticDetail hotkeyDiagnosticDetailForTranscriptionError(const std::exception& error) {
    const auto* clientError = dynamic_cast<const TranscriptionClientError*>(&error);
    if (!clientError)
        return Detail::transcriptionUnknown;
    using Case = TranscriptionClientError::Case;
    switch (clientError->errorCase()) {
    case Case::authenticationRequired:
        return Detail::transcriptionHTTPAuthentication;
    case Case::httpError: {
        // The HTTP status refines the case. 401 and 403 join authenticationRequired as an
        // authentication detail, 429 is rate limiting, and any other status, for example 500, is
        // the generic HTTP detail.
        auto status = clientError->statusCode();
        if (status == 401 || status == 403)
            return Detail::transcriptionHTTPAuthentication;
        if (status == 429)
            return Detail::transcriptionHTTPRateLimited;
        return Detail::transcriptionHTTPOther;
    }
    case Case::transportError:
        return Detail::transcriptionTransport;
    case Case::transportErrorAfterSessionRefresh:
        return Detail::transcriptionTransportAfterRefresh;
    case Case::emptyAudio:
        return Detail::transcriptionEmptyAudio;
    case Case::invalidResponse:
        return Detail::transcriptionInvalidResponse;
    }
    return Detail::transcriptionUnknown;
}

HotkeyDiagnosticDetail hotkeyDiagnosticDetailForMicrophonePermission(MicrophonePermissionStatus status) {
    switch (status) {
    case MicrophonePermissionStatus::notDetermined:
        return Detail::microphoneNotDetermined;
    case MicrophonePermissionStatus::authorized:
        return Detail::microphoneAuthorized;
    case MicrophonePermissionStatus::denied:
        return Detail::microphoneDenied;
    case MicrophonePermissionStatus::restricted:
        return Detail::microphoneRestricted;
    }
    // A status value outside the four enumerators is reported as not determined.
    return Detail::microphoneNotDetermined;
}

HotkeyDiagnosticDetail hotkeyDiagnosticDetailForSecurePreflight(SecurePreflightBlockReason reason) {
    switch (reason) {
    case SecurePreflightBlockReason::secureApplication:
        return Detail::secureApplication;
    case SecurePreflightBlockReason::ownAppFocus:
        return Detail::ownAppFocus;
    case SecurePreflightBlockReason::nonTextTarget:
        return Detail::nonTextTarget;
    case SecurePreflightBlockReason::secureTextField:
        return Detail::secureTextField;
    }
    // A reason value outside the four enumerators falls back to the secure-text-field detail.
    return Detail::secureTextField;
}

namespace {

// Returns the first candidate whose rawValue equals `raw` byte for byte. A candidate left out of
// `cases` can never be parsed.
template <class E, std::size_t N>
std::optional<E> monitorEnumFromRaw(const std::array<E, N>& cases, std::string_view raw) {
    for (auto value : cases)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace

std::optional<HotkeyMonitorDiagnosticEvent::Source> hotkeyMonitorDiagnosticSourceFromRaw(std::string_view raw) {
    using Source = HotkeyMonitorDiagnosticEvent::Source;
    // The array lists every text this parser accepts; any other text, including a different letter
    // case, gives none.
    return monitorEnumFromRaw(std::array{Source::local, Source::global, Source::carbon}, raw);
}

std::optional<HotkeyMonitorDiagnosticEvent::Code> hotkeyMonitorDiagnosticCodeFromRaw(std::string_view raw) {
    using Code = HotkeyMonitorDiagnosticEvent::Code;
    return monitorEnumFromRaw(std::array{Code::modifierFlagsChanged, Code::carbonPressed, Code::carbonReleased}, raw);
}

std::optional<HotkeyMonitorDiagnosticEvent::Transition> hotkeyMonitorDiagnosticTransitionFromRaw(std::string_view raw) {
    using Transition = HotkeyMonitorDiagnosticEvent::Transition;
    return monitorEnumFromRaw(std::array{Transition::ignored, Transition::pressed, Transition::released}, raw);
}

} // namespace orvane
