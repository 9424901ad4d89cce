/*
 * Pins the fixed data attached to each hotkey preset and the rules for reading and repairing a
 * stored choice. A table test walks every preset once, checking its long and short names, its
 * optional fixed key combination and its list of watched key codes. Fixture tests start from a
 * fresh simulated preferences suite and check both the loaded preset and what is written back.
 * Further tests cover the monitor error messages and the recording activation mode, which accepts
 * only one exact spelling for hold-to-talk.
 */
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"

#include "orvane/capture/hotkey/GlobalHotkeyMonitorError.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using Preset = GlobalHotkeyShortcutPreset;

// Each row holds the expected data for one preset. carbon is empty for presets with no fixed
// combination, and watched is empty for presets that are not modifier-only.
struct PresetBindingCase {
    Preset preset;
    std::string_view displayName;
    std::string_view shortLabel;
    std::optional<CarbonShortcut> carbon;
    std::vector<std::uint16_t> watched;
};

TEST(GlobalHotkeyPresetBinding, EveryPresetHasItsNamesHotKeyAndWatchedKeys) {
    const std::vector<PresetBindingCase> cases = {
        {Preset::controlOptionSpace, "Control + Option + Space", "Ctrl+Opt+Space", CarbonShortcut{49, 0x1800}, {}},
        {Preset::commandShiftSpace, "Command + Shift + Space", "Cmd+Shift+Space", CarbonShortcut{49, 0x0300}, {}},
        {Preset::controlShiftSpace, "Control + Shift + Space", "Ctrl+Shift+Space", CarbonShortcut{49, 0x1200}, {}},
        {Preset::optionShiftSpace, "Option + Shift + Space", "Opt+Shift+Space", CarbonShortcut{49, 0x0A00}, {}},
        {Preset::fn, "Fn", "Fn", std::nullopt, {63}},
        {Preset::leftCommand, "Left Command", "Left Cmd", std::nullopt, {55}},
        {Preset::rightCommand, "Right Command", "Right Cmd", std::nullopt, {54}},
        {Preset::rightCommandRightOption,
         "Right Command + Right Option",
         "Right Cmd+Right Opt",
         std::nullopt,
         {54, 61}},
        {Preset::leftOption, "Left Option", "Left Opt", std::nullopt, {58}},
        {Preset::rightOption, "Right Option", "Right Opt", std::nullopt, {61}},
        {Preset::rightControl, "Right Control", "Right Ctrl", std::nullopt, {62}},
        {Preset::rightShift, "Right Shift", "Right Shift", std::nullopt, {60}},
        {Preset::custom, "Custom", "Custom", std::nullopt, {}},
        {Preset::noHotkey, "None", "None", std::nullopt, {}},
    };
    // This fails if a preset exists without a row here; the loop alone would not notice a missing
    // preset.
    ASSERT_EQ(cases.size(), allGlobalHotkeyShortcutPresets().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.preset));
        EXPECT_EQ(displayName(c.preset), c.displayName);
        EXPECT_EQ(shortLabel(c.preset), c.shortLabel);
        EXPECT_EQ(fixedCarbonShortcut(c.preset), c.carbon);
        EXPECT_EQ(watchedKeyCodes(c.preset), c.watched);
        // Modifier-only status is derived rather than listed: a preset is modifier-only exactly
        // when it has watched keys, so custom and noHotkey, whose lists are empty, are not.
        EXPECT_EQ(isModifierOnly(c.preset), !c.watched.empty());
    }
}

class SelectedHotkeyPresetTest : public ::testing::Test {
protected:
    // Each test gets a new suite, so every case begins with no stored keys.
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
};

TEST_F(SelectedHotkeyPresetTest, AnEmptySuiteChoosesRightOptionAndStoresIt) {
    // With nothing stored, loading falls back to rightOption and writes that raw value back, so
    // the next load finds a stored choice; repairFailure stays false.
    auto selected = loadSelectedGlobalHotkeyPreset(defaults);
    EXPECT_EQ(selected.preset, Preset::rightOption);
    EXPECT_FALSE(selected.repairFailure);
    EXPECT_EQ(defaults.string(kSelectedGlobalHotkeyPresetKey), "rightOption");
}

TEST_F(SelectedHotkeyPresetTest, AnyOnboardingValueEvenFalseChoosesFn) {
    // Only the presence of the onboarding key matters: even a stored false switches the default to
    // fn, which is then saved.
    ASSERT_TRUE(defaults.set(kOnboardingInProgressKey, false));
    EXPECT_EQ(loadSelectedGlobalHotkeyPreset(defaults).preset, Preset::fn);
    EXPECT_EQ(defaults.string(kSelectedGlobalHotkeyPresetKey), "fn");
}

TEST_F(SelectedHotkeyPresetTest, AKnownStoredPresetIsKeptAndAnUnknownOneRepaired) {
    ASSERT_TRUE(defaults.set(kSelectedGlobalHotkeyPresetKey, std::string("commandShiftSpace")));
    EXPECT_EQ(loadSelectedGlobalHotkeyPreset(defaults).preset, Preset::commandShiftSpace);

    // A miscapitalised name and a value of the wrong type both count as unknown. Each is replaced
    // by rightOption, both in the loaded result and in storage.
    for (auto stored : {platform::PropertyValue(std::string("RightOption")), platform::PropertyValue(7)}) {
        ASSERT_TRUE(defaults.set(kSelectedGlobalHotkeyPresetKey, stored));
        EXPECT_EQ(loadSelectedGlobalHotkeyPreset(defaults).preset, Preset::rightOption);
        EXPECT_EQ(defaults.string(kSelectedGlobalHotkeyPresetKey), "rightOption");
    }
}

TEST(GlobalHotkeyMonitorError, DescriptionsNameTheStatusAndThePreset) {
    // The messages embed the preset's display name and the status number, and the registration
    // error also exposes both through accessors.
    EXPECT_EQ(GlobalHotkeyMonitorError::eventHandlerInstallationFailed(-50).message(),
              "Unable to install the global hotkey event handler (OSStatus -50).");
    EXPECT_EQ(GlobalHotkeyMonitorError::modifierMonitorInstallationFailed(Preset::rightCommandRightOption).message(),
              "Unable to start the global modifier monitor for Right Command + Right Option.");
    auto registration = GlobalHotkeyMonitorError::hotkeyRegistrationFailed(Preset::controlOptionSpace, -9878);
    EXPECT_EQ(registration.message(),
              "Unable to register Control + Option + Space as the global hotkey (OSStatus -9878).");
    EXPECT_EQ(registration.preset(), Preset::controlOptionSpace);
    EXPECT_EQ(registration.status(), -9878);
}

TEST(RecordingActivationMode, OnlyTheExactHoldToTalkTextSelectsHoldToTalk) {
    platform::sim::SimPreferencesSuite modeDefaults{"com.varnel.dictation.v2.prod.defaults"};
    EXPECT_EQ(loadRecordingActivationMode(modeDefaults), RecordingActivationMode::tapToggle);
    // Only the exact text holdToTalk selects hold-to-talk. A capital H or a boolean falls back to
    // tapToggle, just as an empty suite does.
    const std::vector<std::pair<platform::PropertyValue, RecordingActivationMode>> cases = {
        {std::string("holdToTalk"), RecordingActivationMode::holdToTalk},
        {std::string("HoldToTalk"), RecordingActivationMode::tapToggle},
        {std::string("tapToggle"), RecordingActivationMode::tapToggle},
        {true, RecordingActivationMode::tapToggle},
    };
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(modeDefaults.set(kRecordingActivationModeKey, stored));
        EXPECT_EQ(loadRecordingActivationMode(modeDefaults), expected);
    }
    // Storing writes the raw text, which round-trips through the loader tested above.
    ASSERT_TRUE(storeRecordingActivationMode(RecordingActivationMode::holdToTalk, modeDefaults));
    EXPECT_EQ(modeDefaults.string(kRecordingActivationModeKey), "holdToTalk");
    EXPECT_EQ(recordingActivationModeFromRaw("tapToggle"), RecordingActivationMode::tapToggle);
    // Unlike the preferences loader, the raw parser does not fall back to a default; a partial
    // name gives nullopt.
    EXPECT_EQ(recordingActivationModeFromRaw("hold"), std::nullopt);
}

} // namespace
} // namespace orvane
