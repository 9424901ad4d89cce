/*
 * Maps each hotkey preset to its ordered cap labels with one switch. Only the custom preset reads
 * state: it loads the stored shortcut from the channel defaults on every call.
 */
#include "orvane/settings/HotkeyKeyCapLabel.h"

#include "orvane/capture/hotkey/CustomHotkeyStore.h"

namespace orvane {

namespace {

constexpr const char* kControlCap = "⌃";
constexpr const char* kOptionCap = "⌥";
constexpr const char* kShiftCap = "⇧";
constexpr const char* kCommandCap = "⌘";
constexpr const char* kSpaceCap = "␣";
constexpr const char* kUnknownCustomCap = "?";

} // namespace

std::vector<std::string> hotkeyKeyCapLabel(GlobalHotkeyShortcutPreset preset, const ChannelDefaults& defaults) {
    using enum GlobalHotkeyShortcutPreset;
    switch (preset) {
    case controlOptionSpace:
        return {kControlCap, kOptionCap, kSpaceCap};
    case commandShiftSpace:
        return {kCommandCap, kShiftCap, kSpaceCap};
    case controlShiftSpace:
        return {kControlCap, kShiftCap, kSpaceCap};
    case optionShiftSpace:
        return {kOptionCap, kShiftCap, kSpaceCap};
    case fn:
        return {"fn"};
    case leftCommand:
    case rightCommand:
        return {kCommandCap};
    case rightCommandRightOption:
        return {kCommandCap, kOptionCap};
    case leftOption:
    case rightOption:
        return {kOptionCap};
    case rightControl:
        return {kControlCap};
    case rightShift:
        return {kShiftCap};
    case custom:
        // When load yields nothing, the pill shows a single question-mark cap rather than going
        // blank.
        if (auto stored = CustomHotkeyStore::load(defaults))
            return stored->keyCaps();
        return {kUnknownCustomCap};
    case noHotkey:
        return {};
    }
    // Reached only for a value outside the listed enumerators, which gets no caps.
    return {};
}

} // namespace orvane
