#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

// Why a hotkey press did not become a dictation, or why a started dictation failed, as a closed set of codes. Trace
// events carry the code under "support_failure" and the support vocabulary admits no other value there, so the codes
// live below the hotkey and session areas that produce them.
enum class HotkeyDiagnosticDetail {
    microphoneAuthorized,
    microphoneNotDetermined,
    microphoneDenied,
    microphoneRestricted,
    blockedMicrophonePermission,
    blockedHotkeyRegistration,
    blockedMicrophoneAndHotkey,
    secureTextField,
    secureApplication,
    ownAppFocus,
    nonTextTarget,
    monitorEventHandlerInstallation,
    monitorModifierInstallation,
    monitorHotkeyRegistration,
    audioMicrophoneUnavailable,
    audioInvalidFormat,
    audioAlreadyRecording,
    audioNotRecording,
    audioEngineStartFailed,
    audioRecoveryUnavailable,
    audioRecoveryInventoryFull,
    audioUnknown,
    transcriptionEmptyAudio,
    transcriptionInvalidResponse,
    transcriptionHTTPAuthentication,
    transcriptionHTTPRateLimited,
    transcriptionHTTPOther,
    transcriptionTransport,
    transcriptionTransportAfterRefresh,
    transcriptionTimeout,
    transcriptionUnknown,
};

// Every detail, in declaration order.
const std::array<HotkeyDiagnosticDetail, 31>& allHotkeyDiagnosticDetails();

std::string_view rawValue(HotkeyDiagnosticDetail detail);
// Exact, case-sensitive; none for any other text.
std::optional<HotkeyDiagnosticDetail> hotkeyDiagnosticDetailFromRaw(std::string_view raw);

} // namespace orvane
