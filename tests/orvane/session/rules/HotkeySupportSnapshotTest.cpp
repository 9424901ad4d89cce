/*
 * Checks the support snapshot built from hotkey facts. It reports monitor readiness, accessibility
 * and microphone state, activation mode, configured and registered shortcuts, whether the app is
 * active, and the frontmost app's bundle identifier. Shortcuts that pair a key with modifiers also
 * add the key code and modifier flags the monitor expects. Identifiers that are malformed, empty
 * or missing are written as redacted_unknown.
 */
#include "orvane/session/rules/HotkeySupportSnapshot.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Facts for a started monitor with granted accessibility in hold-to-talk mode; the microphone is
// restricted so that its rendered name can be checked.
HotkeySupportFacts readySupportFacts(GlobalHotkeyShortcutPreset preset) {
    HotkeySupportFacts facts;
    facts.monitorStarted = true;
    facts.accessibility = AccessibilityPermissionStatus::granted;
    facts.activationMode = RecordingActivationMode::holdToTalk;
    facts.microphone = MicrophonePermissionStatus::restricted;
    facts.selectedPreset = preset;
    return facts;
}

TEST(HotkeySupportSnapshot, DescribesTheMonitorPermissionsAndShortcut) {
    HotkeySupportFacts facts = readySupportFacts(GlobalHotkeyShortcutPreset::rightOption);
    facts.frontmostBundleIdentifier = "com.apple.TextEdit";
    facts.applicationActive = false;
    facts.registeredPreset = GlobalHotkeyShortcutPreset::rightOption;
    // Enums are written by their names, accessibility as a bool, and the microphone status with a
    // microphone_ prefix.
    const DiagnosticFields expected = {{"support_hotkey_monitor_ready", "true"},
                                       {"support_hotkey_accessibility", "true"},
                                       {"support_hotkey_activation", "holdToTalk"},
                                       {"support_hotkey_microphone", "microphone_restricted"},
                                       {"support_hotkey_configured_shortcut", "rightOption"},
                                       {"target_app_bundle_id", "com.apple.TextEdit"},
                                       {"support_hotkey_app_active", "false"},
                                       {"support_hotkey_registered_shortcut", "rightOption"}};
    EXPECT_EQ(hotkeySupportSnapshot(facts), expected) << "a modifier-only preset has no expected key";
}

TEST(HotkeySupportSnapshot, AFailedRegistrationIsNotReadyEvenWhenStarted) {
    HotkeySupportFacts facts = readySupportFacts(GlobalHotkeyShortcutPreset::fn);
    // Ready requires both that the monitor has started and that registration has not failed.
    facts.registrationFailed = true;
    EXPECT_EQ(hotkeySupportSnapshot(facts).at("support_hotkey_monitor_ready"), "false");
}

TEST(HotkeySupportSnapshot, KeyPlusModifierPresetsNameTheirKeyAndModifiers) {
    struct ExpectedKeyCase {
        GlobalHotkeyShortcutPreset preset;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> custom;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // Each case gives a preset, an optional custom key code and modifier pair, and the expected
    // texts or nothing. Fixed key-plus-modifier presets have their own values. Custom uses its
    // stored pair and writes no fields without one. noHotkey writes none even when a custom pair
    // is stored.
    const std::vector<ExpectedKeyCase> cases = {
        {GlobalHotkeyShortcutPreset::controlOptionSpace, std::nullopt, std::pair{"49", "6144"}},
        {GlobalHotkeyShortcutPreset::commandShiftSpace, std::nullopt, std::pair{"49", "768"}},
        {GlobalHotkeyShortcutPreset::controlShiftSpace, std::nullopt, std::pair{"49", "4608"}},
        {GlobalHotkeyShortcutPreset::optionShiftSpace, std::nullopt, std::pair{"49", "2560"}},
        {GlobalHotkeyShortcutPreset::custom, std::pair{40u, 256u}, std::pair{"40", "256"}},
        {GlobalHotkeyShortcutPreset::custom, std::nullopt, std::nullopt},
        {GlobalHotkeyShortcutPreset::noHotkey, std::pair{40u, 256u}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        HotkeySupportFacts facts = readySupportFacts(testCase.preset);
        facts.customShortcut = testCase.custom;
        const DiagnosticFields fields = hotkeySupportSnapshot(facts);
        // Tags failures with the preset's raw name, since one loop runs every case.
        SCOPED_TRACE(std::string(rawValue(testCase.preset)));
        if (testCase.expected) {
            EXPECT_EQ(fields.at("support_hotkey_expected_key_code"), testCase.expected->first);
            EXPECT_EQ(fields.at("support_hotkey_expected_modifier_flags"), testCase.expected->second);
        } else {
            EXPECT_FALSE(fields.contains("support_hotkey_expected_key_code"));
            EXPECT_FALSE(fields.contains("support_hotkey_expected_modifier_flags"));
        }
    }
}

TEST(HotkeySupportSnapshot, AnOddFrontmostIdentifierIsRedacted) {
    HotkeySupportFacts facts = readySupportFacts(GlobalHotkeyShortcutPreset::fn);
    // A value not shaped like a bundle identifier is replaced rather than logged as it stands.
    facts.frontmostBundleIdentifier = "not a bundle";
    EXPECT_EQ(hotkeySupportSnapshot(facts).at("target_app_bundle_id"), "redacted_unknown");
}

TEST(HotkeySupportSnapshot, NoFrontmostApplicationReadsAsRedactedUnknown) {
    HotkeySupportFacts facts = readySupportFacts(GlobalHotkeyShortcutPreset::fn);
    facts.frontmostBundleIdentifier.reset();
    EXPECT_EQ(hotkeySupportSnapshot(facts).at("target_app_bundle_id"), "redacted_unknown");
    // An empty identifier is treated the same as a missing one.
    facts.frontmostBundleIdentifier = "";
    EXPECT_EQ(hotkeySupportSnapshot(facts).at("target_app_bundle_id"), "redacted_unknown");
}

} // namespace
} // namespace orvane
