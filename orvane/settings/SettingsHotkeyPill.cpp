/*
 * Maps each hotkey preset to the fixed title its pill shows and backs the pill's model. The key
 * caps are read from the shared channel defaults at each call, and a click forwards to the stored
 * action.
 */
#include "orvane/settings/SettingsHotkeyPill.h"

#include "orvane/settings/HotkeyKeyCapLabel.h"

namespace orvane {

std::string_view settingsHotkeyPillTitle(GlobalHotkeyShortcutPreset preset) {
    using enum GlobalHotkeyShortcutPreset;
    // A value with no case here, such as one cast from an out-of-range integer, leaves the switch
    // and gets an empty title.
    switch (preset) {
    case controlOptionSpace:
        return "Control + Option + Space";
    case commandShiftSpace:
        return "Command + Shift + Space";
    case controlShiftSpace:
        return "Control + Shift + Space";
    case optionShiftSpace:
        return "Option + Shift + Space";
    case fn:
        return "Fn";
    case leftCommand:
        return "⌘ слева";
    case rightCommand:
        return "⌘ справа";
    case rightCommandRightOption:
        return "Right Command + Right Option";
    case leftOption:
        return "⌥ слева";
    case rightOption:
        return "⌥ справа";
    case rightControl:
        return "Right Control";
    case rightShift:
        return "Right Shift";
    case custom:
        return "Своя";
    case noHotkey:
        return "Не выбрано";
    }
    return {};
}

SettingsHotkeyPill::SettingsHotkeyPill(GlobalHotkeyShortcutPreset preset, std::function<void()> action,
                                       const ChannelDefaults& defaults)
    : preset_(preset), action_(std::move(action)), defaults_(defaults) {}

std::vector<std::string> SettingsHotkeyPill::keyCaps() const {
    // defaults_ is held by reference, so the defaults object must outlive the pill.
    return hotkeyKeyCapLabel(preset_, defaults_);
}

void SettingsHotkeyPill::click() const {
    // An empty action does nothing here instead of throwing std::bad_function_call.
    if (auto action = action_)
        action();
}

} // namespace orvane
