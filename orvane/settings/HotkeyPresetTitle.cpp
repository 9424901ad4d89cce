/*
 * Maps every preset to its fixed chooser label; each return is a string literal, so the view stays
 * valid for the whole run of the program.
 */
#include "orvane/settings/HotkeyPresetTitle.h"

namespace orvane {

std::string_view hotkeyPresetTitle(GlobalHotkeyShortcutPreset preset) {
    using enum GlobalHotkeyShortcutPreset;
    switch (preset) {
    case controlOptionSpace:
        return "Ctrl+Opt+Space";
    case commandShiftSpace:
        return "Cmd+Shift+Space";
    case controlShiftSpace:
        return "Ctrl+Shift+Space";
    case optionShiftSpace:
        return "Opt+Shift+Space";
    case fn:
        return "Fn";
    case leftCommand:
        return "⌘ слева";
    case rightCommand:
        return "⌘ справа";
    case rightCommandRightOption:
        return "Правый Command (⌘) + правый Option (⌥)";
    case leftOption:
        return "⌥ слева";
    case rightOption:
        return "⌥ справа";
    case rightControl:
        return "Правый Control (⌃)";
    case rightShift:
        return "Правый Shift (⇧)";
    case custom:
        return "Своя…";
    case noHotkey:
        return "Не выбрано";
    }
    // Reached only for a value outside the named enumerators, which gets an empty title.
    return {};
}

} // namespace orvane
