/*
 * Bridges an owned RecordingModePopover to the shared picker popover in QML. The rows' change
 * signal becomes changed, and the shared picker helper turns each row into a map. A click goes to
 * the popover, which reports the chosen mode through onPick.
 */
#include "ui/qt/settings/RecordingModePopoverAdapter.h"

#include "ui/qt/settings/SettingsPickerData.h"

namespace orvane::ui {

RecordingModePopoverAdapter::RecordingModePopoverAdapter(RecordingActivationMode selected,
                                                         std::function<void(RecordingActivationMode)> onPick,
                                                         QObject* parent)
    : QObject(parent), popover_(std::make_unique<RecordingModePopover>(selected, std::move(onPick))),
      subscription_(popover_->rows().onDidChange([this](const auto&) { Q_EMIT changed(); })) {}

RecordingModePopoverAdapter::~RecordingModePopoverAdapter() = default;

QVariantList RecordingModePopoverAdapter::items() const {
    QVariantList items;
    for (const auto& row : popover_->rows().get())
        items.append(settingsPickerRowData(row));
    return items;
}

void RecordingModePopoverAdapter::click(int index) {
    // Negative indices are ignored, because -1 cast to size_t would wrap to the largest value.
    if (index >= 0)
        popover_->click(static_cast<std::size_t>(index));
}

void RecordingModePopoverAdapter::hover(int index, bool hovering) {
    if (index >= 0)
        popover_->setHovering(static_cast<std::size_t>(index), hovering);
}

} // namespace orvane::ui
