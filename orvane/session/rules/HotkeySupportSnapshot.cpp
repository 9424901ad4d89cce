/*
 * Collects a support snapshot of the hotkey setup as string fields: monitor readiness,
 * permissions, activation mode, the configured and registered shortcuts, the redacted frontmost
 * application and the key the preset waits for. Boolean facts are written as "true" or "false".
 * Optional facts produce a field only when they are known, so the set of keys varies from snapshot
 * to snapshot.
 */
#include "orvane/session/rules/HotkeySupportSnapshot.h"

#include "orvane/records/ClientInjectionTelemetryFields.h"

namespace orvane {
namespace {

std::string_view supportMicrophoneWord(MicrophonePermissionStatus status) {
    switch (status) {
    case MicrophonePermissionStatus::authorized:
        return "microphone_authorized";
    case MicrophonePermissionStatus::notDetermined:
        return "microphone_not_determined";
    case MicrophonePermissionStatus::denied:
        return "microphone_denied";
    case MicrophonePermissionStatus::restricted:
        return "microphone_restricted";
    }
    // Reached only by a value outside the four listed statuses, which is reported as denied.
    return "microphone_denied";
}

// Key code and hot-key modifier flags (command 256, shift 512, option 2048, control 4096) the preset waits for.
std::optional<std::pair<std::uint32_t, std::uint32_t>> supportExpectedKey(const HotkeySupportFacts& facts) {
    // Every built-in preset shares this key code and differs only in its modifier flags.
    constexpr std::uint32_t kSpace = 49;
    switch (facts.selectedPreset) {
    case GlobalHotkeyShortcutPreset::controlOptionSpace:
        // The flags add up: control plus option is 6144, command plus shift 768, control plus
        // shift 4608, and option plus shift 2560.
        return std::pair{kSpace, 4096u + 2048u};
    case GlobalHotkeyShortcutPreset::commandShiftSpace:
        return std::pair{kSpace, 256u + 512u};
    case GlobalHotkeyShortcutPreset::controlShiftSpace:
        return std::pair{kSpace, 4096u + 512u};
    case GlobalHotkeyShortcutPreset::optionShiftSpace:
        return std::pair{kSpace, 2048u + 512u};
    case GlobalHotkeyShortcutPreset::custom:
        // A custom preset reports whatever customShortcut holds, so none when it is unset.
        return facts.customShortcut;
    // Any other preset has no known key, and the expected-key fields are left out.
    default:
        return std::nullopt;
    }
}

const char* supportTruth(bool value) {
    return value ? "true" : "false";
}

} // namespace

DiagnosticFields hotkeySupportSnapshot(const HotkeySupportFacts& facts) {
    DiagnosticFields fields;
    // Ready only when the monitor started and registration did not fail.
    fields["support_hotkey_monitor_ready"] = supportTruth(facts.monitorStarted && !facts.registrationFailed);
    fields["support_hotkey_accessibility"] =
        supportTruth(facts.accessibility == AccessibilityPermissionStatus::granted);
    // Every mode other than holdToTalk is written as tapToggle.
    fields["support_hotkey_activation"] =
        facts.activationMode == RecordingActivationMode::holdToTalk ? "holdToTalk" : "tapToggle";
    fields["support_hotkey_microphone"] = std::string(supportMicrophoneWord(facts.microphone));
    fields["support_hotkey_configured_shortcut"] = std::string(rawValue(facts.selectedPreset));
    // No frontmost application, or one without an identifier, is no value, which the redaction makes
    // "redacted_unknown" like any other value it cannot vouch for.
    fields["target_app_bundle_id"] = redactedBundleIdentifier(facts.frontmostBundleIdentifier.value_or(""));
    // Unknown activity and a missing registered preset add no field, rather than a false or empty
    // value.
    if (facts.applicationActive) {
        fields["support_hotkey_app_active"] = supportTruth(*facts.applicationActive);
    }
    if (facts.registeredPreset) {
        fields["support_hotkey_registered_shortcut"] = std::string(rawValue(*facts.registeredPreset));
    }
    if (const auto expected = supportExpectedKey(facts)) {
        fields["support_hotkey_expected_key_code"] = std::to_string(expected->first);
        fields["support_hotkey_expected_modifier_flags"] = std::to_string(expected->second);
    }
    return fields;
}

} // namespace orvane
