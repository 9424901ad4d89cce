/*
 * Gives each hotkey failure code a snake_case raw value through one row table. The case list,
 * rawValue and the raw-to-code parse all read it, so a code's text and its parse come from the
 * same row. The texts group by prefix (microphone_, blocked_, monitor_, audio_, transcription_),
 * alongside the secure_, own_app_focus and non_text_target codes.
 */
#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"

#include "orvane/records/RawValueTable.h"

namespace orvane {
namespace {

using Detail = HotkeyDiagnosticDetail;

// Rows follow the enum's declaration order; the 31 here must equal both the row count and the size
// of the array allHotkeyDiagnosticDetails returns.
constexpr std::array<rawvalues::Row<Detail>, 31> kDetails = {{
    {Detail::microphoneAuthorized, "microphone_authorized"},
    {Detail::microphoneNotDetermined, "microphone_not_determined"},
    {Detail::microphoneDenied, "microphone_denied"},
    {Detail::microphoneRestricted, "microphone_restricted"},
    {Detail::blockedMicrophonePermission, "blocked_microphone_permission"},
    {Detail::blockedHotkeyRegistration, "blocked_hotkey_registration"},
    {Detail::blockedMicrophoneAndHotkey, "blocked_microphone_and_hotkey"},
    {Detail::secureTextField, "secure_text_field"},
    {Detail::secureApplication, "secure_application"},
    {Detail::ownAppFocus, "own_app_focus"},
    {Detail::nonTextTarget, "non_text_target"},
    {Detail::monitorEventHandlerInstallation, "monitor_event_handler_installation"},
    {Detail::monitorModifierInstallation, "monitor_modifier_installation"},
    {Detail::monitorHotkeyRegistration, "monitor_hotkey_registration"},
    {Detail::audioMicrophoneUnavailable, "audio_microphone_unavailable"},
    {Detail::audioInvalidFormat, "audio_invalid_format"},
    {Detail::audioAlreadyRecording, "audio_already_recording"},
    {Detail::audioNotRecording, "audio_not_recording"},
    {Detail::audioEngineStartFailed, "audio_engine_start_failed"},
    {Detail::audioRecoveryUnavailable, "audio_recovery_unavailable"},
    {Detail::audioRecoveryInventoryFull, "audio_recovery_inventory_full"},
    {Detail::audioUnknown, "audio_unknown"},
    {Detail::transcriptionEmptyAudio, "transcription_empty_audio"},
    {Detail::transcriptionInvalidResponse, "transcription_invalid_response"},
    {Detail::transcriptionHTTPAuthentication, "transcription_http_authentication"},
    {Detail::transcriptionHTTPRateLimited, "transcription_http_rate_limited"},
    {Detail::transcriptionHTTPOther, "transcription_http_other"},
    {Detail::transcriptionTransport, "transcription_transport"},
    {Detail::transcriptionTransportAfterRefresh, "transcription_transport_after_refresh"},
    {Detail::transcriptionTimeout, "transcription_timeout"},
    {Detail::transcriptionUnknown, "transcription_unknown"},
}};

} // namespace

const std::array<HotkeyDiagnosticDetail, 31>& allHotkeyDiagnosticDetails() {
    // Initialized once on first call by copying the value column, so the order is the table's.
    static const auto details = [] {
        std::array<Detail, 31> all{};
        for (std::size_t i = 0; i < kDetails.size(); ++i) {
            all[i] = kDetails[i].value;
        }
        return all;
    }();
    return details;
}

// For example, transcriptionHTTPRateLimited gives "transcription_http_rate_limited": the
// upper-case abbreviation becomes its own lower-case word.
std::string_view rawValue(HotkeyDiagnosticDetail detail) {
    return rawvalues::rawOf(kDetails, detail);
}

// Looks up kDetails by raw value, the reverse direction of rawValue over the same rows.
std::optional<HotkeyDiagnosticDetail> hotkeyDiagnosticDetailFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kDetails, raw);
}

} // namespace orvane
