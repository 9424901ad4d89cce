/*
 * Turns the picker's clicks into calls: the pill runs its action, and the popover builds one row
 * per offered model at construction, checking the one equal to the selection, then maps a clicked
 * row index back to its model.
 */
#include "orvane/settings/TranscriptionModelPicker.h"

namespace orvane {

void TranscriptionModelPill::click() const {
    if (auto action = action_)
        action();
}

TranscriptionModelPopover::TranscriptionModelPopover(TranscriptionModel selected,
                                                     std::function<void(TranscriptionModel)> onPick)
    : onPick_(std::move(onPick)) {
    for (auto model : kOfferedModels) {
        SettingsPickerRow row;
        row.identifier = std::string(rawValue(model));
        row.title = std::string(title(model));
        row.titleWeight = SettingsPickerTitleWeight::medium;
        row.verticalInset = kRowVerticalInset;
        row.active = model == selected;
        row.colors = settingsPickerRowColors(false); // never hovered
        rows_.push_back(std::move(row));
    }
}

void TranscriptionModelPopover::click(std::size_t index) const {
    // An index past the offered models is ignored.
    if (index >= kOfferedModels.size())
        return;
    if (auto pick = onPick_)
        pick(kOfferedModels[index]);
}

} // namespace orvane
