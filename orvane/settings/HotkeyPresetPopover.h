#pragma once

#include "concurrency/Published.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/settings/SettingsPickerLook.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace orvane {

// The content of the hotkey preset chooser: one row per offered preset, then, when asked for, a divider, the "Своя…"
// row and the "Не выбрано" row. It never stores a choice nor closes itself: each click goes out through `onPick` or
// `onPickCustom` (or nowhere), and the caller decides. It keeps only whether the pointer is over each row. Main
// thread.
class HotkeyPresetPopover {
public:
    enum class ItemKind { presetRow, divider, customRow };
    struct Item {
        ItemKind kind = ItemKind::presetRow;
        std::optional<GlobalHotkeyShortcutPreset> preset; // preset rows only
        SettingsPickerRow row;                            // empty for the divider

        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Configuration {
        GlobalHotkeyShortcutPreset selected = GlobalHotkeyShortcutPreset::noHotkey;
        std::vector<GlobalHotkeyShortcutPreset> presets;
        bool includeCustomRow = false;
        bool includeNoneRow = false;
        std::function<void(GlobalHotkeyShortcutPreset)> onPick;
        std::function<void()> onPickCustom; // empty: the "Своя…" row does nothing
    };

    static constexpr double kWidth = SettingsPopoverFrame::kHotkeyPresetWidth;
    static constexpr double kRowVerticalInset = 6;

    HotkeyPresetPopover(Configuration configuration, const ChannelDefaults& defaults);

    // Top to bottom. Rebuilt when the hover moves.
    const concurrency::Published<std::vector<Item>>& items() const { return items_; }

    // A click on the item at `index`: exactly one of the two callbacks, or nothing (the divider, the "Своя…" row
    // without `onPickCustom`, an index past the end).
    void click(std::size_t index) const;
    // The pointer entered (true) or left (false) the item at `index`; the divider ignores it.
    void setHovering(std::size_t index, bool hovering);

private:
    Item presetItem(GlobalHotkeyShortcutPreset preset) const;
    Item customItem() const;
    void restyle(Item& item, bool hovering) const;

    Configuration configuration_;
    const ChannelDefaults& defaults_;
    concurrency::Published<std::vector<Item>> items_;
};

} // namespace orvane
