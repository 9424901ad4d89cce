#pragma once

#include "orvane/capture/MicrophonePermission.h"
#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"
#include "orvane/diagnostics/journal/HotkeyMonitorDiagnosticEvent.h"

#include <exception>
#include <optional>
#include <span>
#include <string_view>

namespace orvane {

// Why the session would not start a dictation right now.
enum class DictationBlockingReason { accessibilityPermission, microphonePermission, hotkeyRegistration };

// Why a press was refused before recording: the focused target must not receive dictated text.
enum class SecurePreflightBlockReason { secureApplication, ownAppFocus, nonTextTarget, secureTextField };

// A failed monitor start by its case; none for an error of any other kind.
std::optional<HotkeyDiagnosticDetail> hotkeyDiagnosticDetailForMonitorError(const std::exception& error);
// Hotkey registration and microphone permission decide; order and repetition do not matter.
std::optional<HotkeyDiagnosticDetail>
hotkeyDiagnosticDetailForBlockingReasons(std::span<const DictationBlockingReason> reasons);
// A capture failure by its case; "audio_unknown" for an error of any other kind.
HotkeyDiagnosticDetail hotkeyDiagnosticDetailForAudioError(const std::exception& error);
// A transcription failure by its case and status; "transcription_unknown" for an error of any other kind.
HotkeyDiagnosticDetail hotkeyDiagnosticDetailForTranscriptionError(const std::exception& error);
HotkeyDiagnosticDetail hotkeyDiagnosticDetailForMicrophonePermission(MicrophonePermissionStatus status);
HotkeyDiagnosticDetail hotkeyDiagnosticDetailForSecurePreflight(SecurePreflightBlockReason reason);

// The observation enumerations back from their raw texts: exact, case-sensitive; none for any other text.
std::optional<HotkeyMonitorDiagnosticEvent::Source> hotkeyMonitorDiagnosticSourceFromRaw(std::string_view raw);
std::optional<HotkeyMonitorDiagnosticEvent::Code> hotkeyMonitorDiagnosticCodeFromRaw(std::string_view raw);
std::optional<HotkeyMonitorDiagnosticEvent::Transition> hotkeyMonitorDiagnosticTransitionFromRaw(std::string_view raw);

} // namespace orvane
