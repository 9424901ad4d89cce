/*
 * Gives each shortcut preset one row of a fixed table: its long and short labels, its fixed hot
 * key if it has one, and the physical keys it watches. Every public lookup finds its row by a
 * linear scan. It also reads the selected preset from the channel defaults. When no stored value
 * names a preset, it picks a default and writes that choice back.
 */
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"

#include "orvane/capture/hotkey/HotkeyModifiers.h"

#include <array>
#include <cstdlib>
#include <string>

namespace orvane {
namespace {

using Preset = GlobalHotkeyShortcutPreset;

// A row with a carbon value is a key-plus-modifier preset; a row with non-empty watchedKeys is
// modifier-only. No row has both.
struct PresetBindingRow {
    Preset preset;
    std::string_view displayName;
    std::string_view shortLabel;
    std::optional<CarbonShortcut> carbon;
    std::vector<std::uint16_t> watchedKeys;
};

constexpr std::uint32_t kSpaceKey = hotkey_key_code::space;

// Built once, on the first call, as a function-local static. There are 14 rows, one per preset.
// Custom and noHotkey have neither a hot key nor watched keys.
const std::array<PresetBindingRow, 14>& presetBindingRows() {
    using namespace carbon_modifier;
    namespace key = hotkey_key_code;
    static const std::array<PresetBindingRow, 14> rows = {{
        {Preset::controlOptionSpace,
         "Control + Option + Space",
         "Ctrl+Opt+Space",
         CarbonShortcut{kSpaceKey, controlKey | optionKey},
         {}},
        {Preset::commandShiftSpace,
         "Command + Shift + Space",
         "Cmd+Shift+Space",
         CarbonShortcut{kSpaceKey, cmdKey | shiftKey},
         {}},
        {Preset::controlShiftSpace,
         "Control + Shift + Space",
         "Ctrl+Shift+Space",
         CarbonShortcut{kSpaceKey, controlKey | shiftKey},
         {}},
        {Preset::optionShiftSpace,
         "Option + Shift + Space",
         "Opt+Shift+Space",
         CarbonShortcut{kSpaceKey, optionKey | shiftKey},
         {}},
        {Preset::fn, "Fn", "Fn", std::nullopt, {key::function}},
        {Preset::leftCommand, "Left Command", "Left Cmd", std::nullopt, {key::leftCommand}},
        {Preset::rightCommand, "Right Command", "Right Cmd", std::nullopt, {key::rightCommand}},
        {Preset::rightCommandRightOption,
         "Right Command + Right Option",
         "Right Cmd+Right Opt",
         std::nullopt,
         {key::rightCommand, key::rightOption}},
        {Preset::leftOption, "Left Option", "Left Opt", std::nullopt, {key::leftOption}},
        {Preset::rightOption, "Right Option", "Right Opt", std::nullopt, {key::rightOption}},
        {Preset::rightControl, "Right Control", "Right Ctrl", std::nullopt, {key::rightControl}},
        {Preset::rightShift, "Right Shift", "Right Shift", std::nullopt, {key::rightShift}},
        {Preset::custom, "Custom", "Custom", std::nullopt, {}},
        {Preset::noHotkey, "None", "None", std::nullopt, {}},
    }};
    return rows;
}

// Scans all rows in order. A preset with no row ends the process, so a new enum case needs a row
// before its first lookup.
const PresetBindingRow& presetBindingRow(Preset preset) {
    for (const auto& row : presetBindingRows())
        if (row.preset == preset)
            return row;
    std::abort(); // every preset has a row
}

} // namespace

std::string_view displayName(GlobalHotkeyShortcutPreset preset) {
    return presetBindingRow(preset).displayName;
}

std::string_view shortLabel(GlobalHotkeyShortcutPreset preset) {
    return presetBindingRow(preset).shortLabel;
}

std::optional<CarbonShortcut> fixedCarbonShortcut(GlobalHotkeyShortcutPreset preset) {
    return presetBindingRow(preset).carbon;
}

// True only when the row lists watched keys. For example, rightCommandRightOption, with two keys,
// is modifier-only, while custom, with none, is not.
bool isModifierOnly(GlobalHotkeyShortcutPreset preset) {
    return !presetBindingRow(preset).watchedKeys.empty();
}

const std::vector<std::uint16_t>& watchedKeyCodes(GlobalHotkeyShortcutPreset preset) {
    return presetBindingRow(preset).watchedKeys;
}

SelectedHotkeyPreset loadSelectedGlobalHotkeyPreset(ChannelDefaults& defaults) {
    // A stored string that names no known preset falls through to the default, just as a missing
    // value does.
    if (auto stored = defaults.string(kSelectedGlobalHotkeyPresetKey)) {
        if (auto preset = globalHotkeyShortcutPresetFromRaw(*stored))
            return {*preset, std::nullopt};
    }
    // Only the key's presence is tested, so any stored value, even false, selects Fn.
    auto chosen = defaults.hasObject(kOnboardingInProgressKey) ? Preset::fn : Preset::rightOption;
    auto written = defaults.set(kSelectedGlobalHotkeyPresetKey, std::string(rawValue(chosen)));
    // A failed write leaves the returned preset unchanged; only repairFailure carries the error.
    if (!written)
        return {chosen, written.error()};
    return {chosen, std::nullopt};
}

} // namespace orvane
