/*
 * Implements the hotkey pill's behavior: the preset's key-cap labels are looked up in the defaults
 * on every call, and a click runs the stored action, if there is one.
 */
#include "orvane/settings/HotkeyPill.h"

#include "orvane/settings/HotkeyKeyCapLabel.h"

namespace orvane {

HotkeyPill::HotkeyPill(GlobalHotkeyShortcutPreset preset, bool editable, std::function<void()> action,
                       const ChannelDefaults& defaults)
    : preset_(preset), editable_(editable), action_(std::move(action)), defaults_(defaults) {}

std::optional<std::string_view> HotkeyPill::noHotkeyText() const {
    if (preset_ == GlobalHotkeyShortcutPreset::noHotkey)
        return kNoHotkeyText;
    return std::nullopt;
}

std::vector<std::string> HotkeyPill::keyCaps() const {
    return hotkeyKeyCapLabel(preset_, defaults_);
}

// An empty action makes the click a no-op.
void HotkeyPill::click() const {
    if (auto action = action_)
        action();
}

} // namespace orvane
