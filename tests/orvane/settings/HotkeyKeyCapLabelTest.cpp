/*
 * Checks the key-cap symbols shown for each global hotkey preset. Every built-in preset maps to a
 * fixed list of caps. The custom preset instead reads the shortcut saved through CustomHotkeyStore
 * in a simulated preferences suite on every call, and falls back to a single question-mark cap
 * when nothing usable is stored.
 */
#include "orvane/settings/HotkeyKeyCapLabel.h"

#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using Caps = std::vector<std::string>;
using enum GlobalHotkeyShortcutPreset;

class HotkeyKeyCapLabelTest : public ::testing::Test {
protected:
    // The preferences passed to hotkeyKeyCapLabel; the tests store custom shortcuts here.
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
};

TEST_F(HotkeyKeyCapLabelTest, EveryBuiltInPresetHasItsCapsAndSidesShareThem) {
    const std::vector<std::pair<GlobalHotkeyShortcutPreset, Caps>> cases = {
        {controlOptionSpace, {"⌃", "⌥", "␣"}},
        {commandShiftSpace, {"⌘", "⇧", "␣"}},
        {controlShiftSpace, {"⌃", "⇧", "␣"}},
        {optionShiftSpace, {"⌥", "⇧", "␣"}},
        {fn, {"fn"}},
        {leftCommand, {"⌘"}},
        {rightCommand, {"⌘"}},
        {rightCommandRightOption, {"⌘", "⌥"}},
        {leftOption, {"⌥"}},
        {rightOption, {"⌥"}},
        {rightControl, {"⌃"}},
        {rightShift, {"⇧"}},
        {custom, {"?"}},
        {noHotkey, {}},
    };
    // Keeps the table total: a preset added to the enumeration without a row here fails this size
    // check before any label is compared.
    ASSERT_EQ(cases.size(), allGlobalHotkeyShortcutPresets().size());
    for (const auto& [preset, caps] : cases) {
        // Tags each failure with the preset's raw value, so a mismatch names the preset it came
        // from.
        SCOPED_TRACE(std::string(rawValue(preset)));
        EXPECT_EQ(hotkeyKeyCapLabel(preset, defaults), caps);
    }
    // The characters are the control, option, command, shift and space symbols themselves.
    EXPECT_EQ(hotkeyKeyCapLabel(controlOptionSpace, defaults)[0], "\u2303");
    EXPECT_EQ(hotkeyKeyCapLabel(controlOptionSpace, defaults)[1], "\u2325");
    EXPECT_EQ(hotkeyKeyCapLabel(commandShiftSpace, defaults)[0], "\u2318");
    EXPECT_EQ(hotkeyKeyCapLabel(commandShiftSpace, defaults)[1], "\u21E7");
    EXPECT_EQ(hotkeyKeyCapLabel(commandShiftSpace, defaults)[2], "\u2423");
}

TEST_F(HotkeyKeyCapLabelTest, CustomReadsTheStoredShortcutAtEveryCall) {
    EXPECT_EQ(hotkeyKeyCapLabel(custom, defaults), Caps{"?"});

    // As this expectation shows, bits 0x1000 and 0x0200 come out as ⌃ and ⇧, and the stored key
    // label becomes the last cap unchanged.
    ASSERT_TRUE(CustomHotkeyStore::save({40, 0x1000 | 0x0200, "K"}, defaults)); // Control-Shift-K
    EXPECT_EQ(hotkeyKeyCapLabel(custom, defaults), (Caps{"⌃", "⇧", "K"}));

    // All four modifiers come in one order whatever the bits; unknown bits are ignored.
    ASSERT_TRUE(CustomHotkeyStore::save({96, 0x0100 | 0x0200 | 0x0800 | 0x1000 | 0x0080, "F5"}, defaults));
    // The expected order ⌃ ⌥ ⇧ ⌘ is not the numeric order of the bits; the five caps are four
    // modifiers plus the label, and 0x0080 adds none.
    EXPECT_EQ(hotkeyKeyCapLabel(custom, defaults), (Caps{"⌃", "⌥", "⇧", "⌘", "F5"}));

    // A refused key removes the stored shortcut: back to the unknown cap.
    ASSERT_TRUE(CustomHotkeyStore::save({53, 0x0100, "Esc"}, defaults));
    EXPECT_EQ(hotkeyKeyCapLabel(custom, defaults), Caps{"?"});
}

TEST_F(HotkeyKeyCapLabelTest, AnUnusableStoredShortcutShowsTheUnknownCap) {
    // Writes the three raw fields directly rather than through save, leaving a stored key code and
    // control bit with an empty key label.
    ASSERT_TRUE(defaults.set(CustomHotkeyStore::kKeyCodeKey, platform::PropertyValue{std::int64_t{40}}));
    ASSERT_TRUE(defaults.set(CustomHotkeyStore::kModifiersKey, platform::PropertyValue{std::int64_t{0x1000}}));
    ASSERT_TRUE(defaults.set(CustomHotkeyStore::kKeyLabelKey, platform::PropertyValue{std::string{}}));
    // The empty label makes the stored shortcut unusable, so the result is the question-mark cap
    // rather than ⌃ with a blank key.
    EXPECT_EQ(hotkeyKeyCapLabel(custom, defaults), Caps{"?"});
    // The other presets never read the store.
    EXPECT_EQ(hotkeyKeyCapLabel(rightShift, defaults), Caps{"⇧"});
}

} // namespace
} // namespace orvane
