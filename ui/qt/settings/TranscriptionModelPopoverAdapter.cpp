/*
 * Wraps a TranscriptionModelPopover for the picker view. items turns each of the popover's rows
 * into picker row data, in the popover's order. click hands a row index back to the popover, which
 * was built with the selected model and the pick callback.
 */
#include "ui/qt/settings/TranscriptionModelPopoverAdapter.h"

#include "ui/qt/settings/SettingsPickerData.h"

namespace orvane::ui {

// The callback is moved into the popover, and the adapter owns the popover through a unique_ptr
// for its whole life.
TranscriptionModelPopoverAdapter::TranscriptionModelPopoverAdapter(TranscriptionModel selected,
                                                                   std::function<void(TranscriptionModel)> onPick,
                                                                   QObject* parent)
    : QObject(parent), popover_(std::make_unique<TranscriptionModelPopover>(selected, std::move(onPick))) {}

TranscriptionModelPopoverAdapter::~TranscriptionModelPopoverAdapter() = default;

// The list is rebuilt on each read in the popover's row order, so an index the view sends back to
// click names the same row.
QVariantList TranscriptionModelPopoverAdapter::items() const {
    QVariantList items;
    for (const auto& row : popover_->rows())
        items.append(settingsPickerRowData(row));
    return items;
}

// A negative index is dropped here, because casting it to size_t would wrap to a huge value. Other
// indexes are passed on to the popover as they are.
void TranscriptionModelPopoverAdapter::click(int index) {
    if (index >= 0)
        popover_->click(static_cast<std::size_t>(index));
}

} // namespace orvane::ui
