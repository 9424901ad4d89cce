/*
 * One test pins the raw names of all fourteen global hotkey presets in declaration order, checks
 * that each name parses back to its preset, and checks that near-misses are refused.
 */
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(GlobalHotkeyShortcutPreset, PresetsAreStoredUnderTheirRawNamesInDeclarationOrder) {
    std::vector<std::string_view> raws;
    for (const auto preset : allGlobalHotkeyShortcutPresets()) {
        raws.push_back(rawValue(preset));
        EXPECT_EQ(globalHotkeyShortcutPresetFromRaw(rawValue(preset)), preset);
    }
    EXPECT_EQ(raws, (std::vector<std::string_view>{"controlOptionSpace", "commandShiftSpace", "controlShiftSpace",
                                                   "optionShiftSpace", "fn", "leftCommand", "rightCommand",
                                                   "rightCommandRightOption", "leftOption", "rightOption",
                                                   "rightControl", "rightShift", "custom", "noHotkey"}));
    // Matching is exact and case-sensitive: "Fn" is not "fn", and "none" is refused because the
    // no-hotkey preset is stored as "noHotkey".
    EXPECT_EQ(globalHotkeyShortcutPresetFromRaw("Fn"), std::nullopt);
    EXPECT_EQ(globalHotkeyShortcutPresetFromRaw("none"), std::nullopt);
}

} // namespace
} // namespace orvane
