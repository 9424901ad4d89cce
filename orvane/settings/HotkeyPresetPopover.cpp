/*
 * Builds the chooser's rows once, at construction, and publishes them as one vector; after that,
 * only hover changes rebuild the vector. Clicks are routed by row kind to the configuration's
 * callbacks, so the chooser holds no choice of its own.
 */
#include "orvane/settings/HotkeyPresetPopover.h"

#include "orvane/settings/HotkeyKeyCapLabel.h"
#include "orvane/settings/HotkeyPresetTitle.h"

namespace orvane {

HotkeyPresetPopover::HotkeyPresetPopover(Configuration configuration, const ChannelDefaults& defaults)
    : configuration_(std::move(configuration)), defaults_(defaults) {
    // Rows go in this order: the presets as given, then the divider, the custom row and the none
    // row. For example, seven presets with both extra rows give ten items: 0–6 are presets, 7 is
    // the divider, 8 is custom and 9 is none.
    std::vector<Item> items;
    for (auto preset : configuration_.presets)
        items.push_back(presetItem(preset));
    // The divider is added only when at least one row follows it.
    if (configuration_.includeCustomRow || configuration_.includeNoneRow)
        items.push_back(Item{.kind = ItemKind::divider, .preset = std::nullopt, .row = {}});
    if (configuration_.includeCustomRow)
        items.push_back(customItem());
    // The none row is a preset row for noHotkey, so a click on it goes through onPick, not
    // onPickCustom.
    if (configuration_.includeNoneRow)
        items.push_back(presetItem(GlobalHotkeyShortcutPreset::noHotkey));
    items_.set(std::move(items));
}

HotkeyPresetPopover::Item HotkeyPresetPopover::presetItem(GlobalHotkeyShortcutPreset preset) const {
    Item item{.kind = ItemKind::presetRow, .preset = preset, .row = {}};
    item.row.identifier = std::string(rawValue(preset));
    item.row.title = std::string(hotkeyPresetTitle(preset));
    item.row.active = preset == configuration_.selected;
    // Key caps are read from the defaults only once, here, so an open chooser does not pick up
    // later changes to them.
    item.row.keyCaps = hotkeyKeyCapLabel(preset, defaults_);
    restyle(item, false);
    return item;
}

HotkeyPresetPopover::Item HotkeyPresetPopover::customItem() const {
    Item item{.kind = ItemKind::customRow, .preset = std::nullopt, .row = {}};
    item.row.identifier = std::string(rawValue(GlobalHotkeyShortcutPreset::custom));
    item.row.title = std::string(hotkeyPresetTitle(GlobalHotkeyShortcutPreset::custom));
    item.row.active = configuration_.selected == GlobalHotkeyShortcutPreset::custom;
    restyle(item, false);
    return item;
}

void HotkeyPresetPopover::restyle(Item& item, bool hovering) const {
    item.row.titleWeight = SettingsPickerTitleWeight::regular;
    item.row.verticalInset = kRowVerticalInset;
    item.row.hovering = hovering;
    item.row.colors = settingsPickerRowColors(hovering);
}

void HotkeyPresetPopover::click(std::size_t index) const {
    if (index >= items_->size())
        return;
    // The caller usually closes the popover from the callback, destroying this object: call a copy, touch nothing
    // after it.
    const Item& item = (*items_)[index];
    switch (item.kind) {
    case ItemKind::presetRow:
        if (auto pick = configuration_.onPick)
            pick(*item.preset);
        return;
    case ItemKind::customRow:
        if (auto pickCustom = configuration_.onPickCustom)
            pickCustom();
        return;
    case ItemKind::divider:
        return;
    }
}

// An unchanged hover state is skipped, so subscribers see a new vector only on a real change; the
// edit is made on a copy, which is then published whole.
void HotkeyPresetPopover::setHovering(std::size_t index, bool hovering) {
    if (index >= items_->size() || (*items_)[index].kind == ItemKind::divider ||
        (*items_)[index].row.hovering == hovering)
        return;
    auto items = items_.get();
    restyle(items[index], hovering);
    items_.set(std::move(items));
}

} // namespace orvane
