/*
 * Verifies the functions that turn errors, blocking reasons, permission states and preflight
 * results into hotkey diagnostic details, along with the parsers for the diagnostic event
 * enumerations. Monitor errors and blocking reasons map to an optional detail, so input they do
 * not cover yields nothing. Audio and transcription errors always yield a detail, checked through
 * its raw text, with an unknown value as the catch-all for foreign error types. Permission and
 * preflight values map one to one, and the last test checks that event codes, sources and
 * transitions parse back only from their exact raw texts.
 */
#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"

#include "orvane/capture/AudioCaptureError.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitorError.h"
#include "orvane/records/TranscriptionIssue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace orvane {
namespace {

using Detail = HotkeyDiagnosticDetail;

TEST(HotkeyDiagnosticDetailMapping, MonitorErrorsMapByCaseAndOtherErrorsToNothing) {
    EXPECT_EQ(hotkeyDiagnosticDetailForMonitorError(GlobalHotkeyMonitorError::eventHandlerInstallationFailed(-1)),
              Detail::monitorEventHandlerInstallation);
    EXPECT_EQ(hotkeyDiagnosticDetailForMonitorError(
                  GlobalHotkeyMonitorError::modifierMonitorInstallationFailed(GlobalHotkeyShortcutPreset::fn)),
              Detail::monitorModifierInstallation);
    EXPECT_EQ(hotkeyDiagnosticDetailForMonitorError(
                  GlobalHotkeyMonitorError::hotkeyRegistrationFailed(GlobalHotkeyShortcutPreset::custom, -9874)),
              Detail::monitorHotkeyRegistration);
    // An exception of any type other than the monitor error has no monitor detail and maps to
    // nullopt.
    EXPECT_EQ(hotkeyDiagnosticDetailForMonitorError(std::runtime_error("other")), std::nullopt);
}

TEST(HotkeyDiagnosticDetailMapping, BlockingReasonsMapRegardlessOfOrderAndRepetition) {
    using Reason = DictationBlockingReason;
    // Accessibility on its own produces no detail. Microphone and hotkey reasons each have their
    // own detail, and together they give a combined one. The repeated hotkey entry and the
    // reordered lists show that duplicates and order do not change the result.
    const std::vector<std::pair<std::vector<Reason>, std::optional<Detail>>> cases = {
        {{}, std::nullopt},
        {{Reason::accessibilityPermission}, std::nullopt},
        {{Reason::microphonePermission, Reason::accessibilityPermission}, Detail::blockedMicrophonePermission},
        {{Reason::hotkeyRegistration, Reason::hotkeyRegistration}, Detail::blockedHotkeyRegistration},
        {{Reason::hotkeyRegistration, Reason::microphonePermission}, Detail::blockedMicrophoneAndHotkey},
        {{Reason::microphonePermission, Reason::accessibilityPermission, Reason::hotkeyRegistration},
         Detail::blockedMicrophoneAndHotkey},
    };
    for (const auto& [reasons, expected] : cases)
        EXPECT_EQ(hotkeyDiagnosticDetailForBlockingReasons(reasons), expected);
}

TEST(HotkeyDiagnosticDetailMapping, AudioErrorsMapByCaseAndAnyOtherErrorIsUnknown) {
    const std::vector<std::pair<AudioCaptureError, std::string_view>> cases = {
        {AudioCaptureError::engineStartFailed("whatever"), "audio_engine_start_failed"},
        {AudioCaptureError::microphoneUnavailable(), "audio_microphone_unavailable"},
        {AudioCaptureError::invalidAudioFormat(), "audio_invalid_format"},
        {AudioCaptureError::alreadyRecording(), "audio_already_recording"},
        {AudioCaptureError::notRecording(), "audio_not_recording"},
        {AudioCaptureError::recoveryUnavailable(), "audio_recovery_unavailable"},
        {AudioCaptureError::recoveryInventoryFull(), "audio_recovery_inventory_full"},
    };
    for (const auto& [error, expected] : cases)
        EXPECT_EQ(rawValue(hotkeyDiagnosticDetailForAudioError(error)), expected);
    // Errors of a foreign type fall into audio_unknown instead of producing no value.
    EXPECT_EQ(rawValue(hotkeyDiagnosticDetailForAudioError(std::runtime_error("x"))), "audio_unknown");
}

TEST(HotkeyDiagnosticDetailMapping, TranscriptionErrorsMapByCaseAndStatus) {
    using E = TranscriptionClientError;
    const std::vector<std::pair<TranscriptionClientError, std::string_view>> cases = {
        {E::authenticationRequired(), "transcription_http_authentication"},
        {E::httpError(401, "m"), "transcription_http_authentication"},
        {E::httpError(403, "m"), "transcription_http_authentication"},
        {E::httpError(429, "m"), "transcription_http_rate_limited"},
        {E::httpError(500, "m"), "transcription_http_other"},
        {E::httpError(404, "m"), "transcription_http_other"},
        {E::transportError("t"), "transcription_transport"},
        {E::transportErrorAfterSessionRefresh("t"), "transcription_transport_after_refresh"},
        {E::emptyAudio(), "transcription_empty_audio"},
        {E::invalidResponse(), "transcription_invalid_response"},
    };
    for (const auto& [error, expected] : cases)
        EXPECT_EQ(rawValue(hotkeyDiagnosticDetailForTranscriptionError(error)), expected);
    // An audio error is foreign to this mapping and therefore yields transcription_unknown.
    EXPECT_EQ(rawValue(hotkeyDiagnosticDetailForTranscriptionError(AudioCaptureError::notRecording())),
              "transcription_unknown");
}

TEST(HotkeyDiagnosticDetailMapping, PermissionAndSecurePreflightReasonsMapOneToOne) {
    // Each listed permission status and preflight reason gets its own detail, and no two are
    // merged.
    EXPECT_EQ(hotkeyDiagnosticDetailForMicrophonePermission(MicrophonePermissionStatus::notDetermined),
              Detail::microphoneNotDetermined);
    EXPECT_EQ(hotkeyDiagnosticDetailForMicrophonePermission(MicrophonePermissionStatus::authorized),
              Detail::microphoneAuthorized);
    EXPECT_EQ(hotkeyDiagnosticDetailForMicrophonePermission(MicrophonePermissionStatus::denied),
              Detail::microphoneDenied);
    EXPECT_EQ(hotkeyDiagnosticDetailForMicrophonePermission(MicrophonePermissionStatus::restricted),
              Detail::microphoneRestricted);
    EXPECT_EQ(hotkeyDiagnosticDetailForSecurePreflight(SecurePreflightBlockReason::secureApplication),
              Detail::secureApplication);
    EXPECT_EQ(hotkeyDiagnosticDetailForSecurePreflight(SecurePreflightBlockReason::ownAppFocus), Detail::ownAppFocus);
    EXPECT_EQ(hotkeyDiagnosticDetailForSecurePreflight(SecurePreflightBlockReason::nonTextTarget),
              Detail::nonTextTarget);
    EXPECT_EQ(hotkeyDiagnosticDetailForSecurePreflight(SecurePreflightBlockReason::secureTextField),
              Detail::secureTextField);
}

TEST(HotkeyDiagnosticDetailMapping, ObservationEnumerationsReadBackOnlyTheirExactRawTexts) {
    using Event = HotkeyMonitorDiagnosticEvent;
    // These are round trips: each value's raw text must parse back to that same value.
    for (auto code : {Event::Code::modifierFlagsChanged, Event::Code::carbonPressed, Event::Code::carbonReleased})
        EXPECT_EQ(hotkeyMonitorDiagnosticCodeFromRaw(rawValue(code)), code);
    for (auto source : {Event::Source::local, Event::Source::global, Event::Source::carbon})
        EXPECT_EQ(hotkeyMonitorDiagnosticSourceFromRaw(rawValue(source)), source);
    for (auto transition : {Event::Transition::ignored, Event::Transition::pressed, Event::Transition::released})
        EXPECT_EQ(hotkeyMonitorDiagnosticTransitionFromRaw(rawValue(transition)), transition);
    // Raw texts are snake case and parsing is case-sensitive, so a capitalised spelling, an
    // unrelated word and an empty string all give nullopt.
    EXPECT_EQ(rawValue(Event::Code::carbonReleased), "carbon_released");
    EXPECT_EQ(hotkeyMonitorDiagnosticCodeFromRaw("Carbon_Released"), std::nullopt);
    EXPECT_EQ(hotkeyMonitorDiagnosticSourceFromRaw("coordinator"), std::nullopt);
    EXPECT_EQ(hotkeyMonitorDiagnosticTransitionFromRaw(""), std::nullopt);
}

} // namespace
} // namespace orvane
