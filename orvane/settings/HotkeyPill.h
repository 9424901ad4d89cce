#pragma once

#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/settings/SettingsPickerLook.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The pill that shows one hotkey preset as small key caps and reports a click (the onboarding's hotkey step and the
// General page open the preset chooser from it). `editable` selects the accent look with a pencil instead of the
// neutral one with a chevron. A value its parent rebuilds on every change; main thread.
class HotkeyPill {
public:
    static constexpr std::string_view kNoHotkeyText = "Не выбрано"; // 12 medium, textPrimary
    static constexpr double kNoHotkeyTextSize = 12;

    HotkeyPill(GlobalHotkeyShortcutPreset preset, bool editable, std::function<void()> action,
               const ChannelDefaults& defaults);

    GlobalHotkeyShortcutPreset preset() const { return preset_; }
    // The text shown instead of caps, for `noHotkey` only.
    std::optional<std::string_view> noHotkeyText() const;
    // One small `Kbd` per label; read from the defaults at each call, so a new custom shortcut shows at once.
    std::vector<std::string> keyCaps() const;
    const SettingsPillFrame& frame() const { return editable_ ? kEditableHotkeyPillFrame : kHotkeyPillFrame; }

    void click() const;

private:
    GlobalHotkeyShortcutPreset preset_;
    bool editable_;
    std::function<void()> action_;
    const ChannelDefaults& defaults_;
};

} // namespace orvane
