#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

// The fourteen hotkey presets and the names they are stored and reported under. The support vocabulary of the
// diagnostics admits exactly these names, so the list lives below the hotkey monitor that binds the presets.
enum class GlobalHotkeyShortcutPreset {
    controlOptionSpace,
    commandShiftSpace,
    controlShiftSpace,
    optionShiftSpace,
    fn,
    leftCommand,
    rightCommand,
    rightCommandRightOption,
    leftOption,
    rightOption,
    rightControl,
    rightShift,
    custom,
    noHotkey,
};

// Every preset, in declaration order.
const std::array<GlobalHotkeyShortcutPreset, 14>& allGlobalHotkeyShortcutPresets();

std::string_view rawValue(GlobalHotkeyShortcutPreset preset);
// Exact, case-sensitive; none for any other text.
std::optional<GlobalHotkeyShortcutPreset> globalHotkeyShortcutPresetFromRaw(std::string_view raw);

} // namespace orvane
