/*
 * Bridges an owned HotkeyPresetPopover to the shared picker popover in QML. The item list's change
 * signal becomes changed, items() turns each model item into a row map tagged with its kind, and
 * clicks and hovers pass their index back to the popover.
 */
#include "ui/qt/settings/HotkeyPresetPopoverAdapter.h"

#include "ui/qt/settings/SettingsPickerData.h"

namespace orvane::ui {

HotkeyPresetPopoverAdapter::HotkeyPresetPopoverAdapter(HotkeyPresetPopover::Configuration configuration,
                                                       const ChannelDefaults& defaults, QObject* parent)
    : QObject(parent), popover_(std::make_unique<HotkeyPresetPopover>(std::move(configuration), defaults)),
      subscription_(popover_->items().onDidChange([this](const auto&) { Q_EMIT changed(); })) {}

HotkeyPresetPopoverAdapter::~HotkeyPresetPopoverAdapter() = default;

QVariantList HotkeyPresetPopoverAdapter::items() const {
    QVariantList items;
    for (const auto& item : popover_->items().get()) {
        // Only divider and customRow get names of their own; every other kind is shown as a preset
        // row.
        const auto kind = item.kind == HotkeyPresetPopover::ItemKind::divider     ? QStringLiteral("divider")
                          : item.kind == HotkeyPresetPopover::ItemKind::customRow ? QStringLiteral("custom")
                                                                                  : QStringLiteral("preset");
        items.append(settingsPickerRowData(item.row, kind));
    }
    return items;
}

void HotkeyPresetPopoverAdapter::click(int index) {
    // A negative index from QML is dropped, because casting -1 to size_t would give the largest
    // size value.
    if (index >= 0)
        popover_->click(static_cast<std::size_t>(index));
}

void HotkeyPresetPopoverAdapter::hover(int index, bool hovering) {
    if (index >= 0)
        popover_->setHovering(static_cast<std::size_t>(index), hovering);
}

} // namespace orvane::ui
