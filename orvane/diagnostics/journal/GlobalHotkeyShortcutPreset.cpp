/*
 * Binds each hotkey preset to the camelCase name it is stored under, in one row table. The case
 * list, rawValue and the parse all read that table. Adding a preset therefore takes the enum case,
 * one row here and the array size 14 kept in step.
 */
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"

#include "orvane/records/RawValueTable.h"

namespace orvane {
namespace {

using Preset = GlobalHotkeyShortcutPreset;

constexpr std::array<rawvalues::Row<Preset>, 14> kPresets = {{
    {Preset::controlOptionSpace, "controlOptionSpace"},
    {Preset::commandShiftSpace, "commandShiftSpace"},
    {Preset::controlShiftSpace, "controlShiftSpace"},
    {Preset::optionShiftSpace, "optionShiftSpace"},
    {Preset::fn, "fn"},
    {Preset::leftCommand, "leftCommand"},
    {Preset::rightCommand, "rightCommand"},
    {Preset::rightCommandRightOption, "rightCommandRightOption"},
    {Preset::leftOption, "leftOption"},
    {Preset::rightOption, "rightOption"},
    {Preset::rightControl, "rightControl"},
    {Preset::rightShift, "rightShift"},
    {Preset::custom, "custom"},
    {Preset::noHotkey, "noHotkey"},
}};

} // namespace

const std::array<GlobalHotkeyShortcutPreset, 14>& allGlobalHotkeyShortcutPresets() {
    // Copied once on first call from the table's value column, so the order is the table's, which
    // follows the enum.
    static const auto presets = [] {
        std::array<Preset, 14> all{};
        for (std::size_t i = 0; i < kPresets.size(); ++i) {
            all[i] = kPresets[i].value;
        }
        return all;
    }();
    return presets;
}

std::string_view rawValue(GlobalHotkeyShortcutPreset preset) {
    return rawvalues::rawOf(kPresets, preset);
}

// Looks up kPresets by name, the reverse direction of rawValue over the same rows; a snake_case
// text such as "control_option_space" matches no row.
std::optional<GlobalHotkeyShortcutPreset> globalHotkeyShortcutPresetFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kPresets, raw);
}

} // namespace orvane
