/*
 * Builds the recording-mode pill and popover and their wordings. The popover keeps its rows as one
 * published list, built unhovered in allRecordingActivationModes order at construction, so a row's
 * index is also its mode's index in that list, which click and setHovering rely on.
 */
#include "orvane/settings/RecordingModePicker.h"

namespace orvane {

std::string_view recordingModePillTitle(RecordingActivationMode mode) {
    switch (mode) {
    case RecordingActivationMode::tapToggle:
        return "Нажатием клавиши";
    case RecordingActivationMode::holdToTalk:
        return "Удержанием клавиши";
    }
    // Only a value outside the enum's cases gets the empty title.
    return {};
}

std::string_view recordingModeRowTitle(RecordingActivationMode mode) {
    switch (mode) {
    case RecordingActivationMode::tapToggle:
        return "Нажать для старта / остановки";
    case RecordingActivationMode::holdToTalk:
        return "Удерживать во время записи";
    }
    return {};
}

void RecordingModePill::click() const {
    // Calls a copy, so the action keeps running even if it destroys or replaces the pill.
    if (auto action = action_)
        action();
}

RecordingModePopover::RecordingModePopover(RecordingActivationMode selected,
                                           std::function<void(RecordingActivationMode)> onPick)
    : selected_(selected), onPick_(std::move(onPick)) {
    std::vector<SettingsPickerRow> rows;
    for (auto mode : allRecordingActivationModes())
        rows.push_back(row(mode, false));
    rows_.set(std::move(rows));
}

SettingsPickerRow RecordingModePopover::row(RecordingActivationMode mode, bool hovering) const {
    SettingsPickerRow row;
    row.identifier = std::string(rawValue(mode));
    row.title = std::string(recordingModeRowTitle(mode));
    row.titleWeight = SettingsPickerTitleWeight::medium;
    row.verticalInset = kRowVerticalInset;
    // The check follows only the mode given at construction.
    row.active = mode == selected_;
    row.hovering = hovering;
    row.colors = settingsPickerRowColors(hovering);
    return row;
}

void RecordingModePopover::click(std::size_t index) const {
    const auto& modes = allRecordingActivationModes();
    if (index >= modes.size())
        return;
    // The page closes the popover from the callback: call a copy.
    if (auto pick = onPick_)
        pick(modes[index]);
}

void RecordingModePopover::setHovering(std::size_t index, bool hovering) {
    // Out-of-range indexes and unchanged hovers return early, so they publish nothing.
    if (index >= rows_->size() || (*rows_)[index].hovering == hovering)
        return;
    // Rebuilds only that row in a copy and sets the whole list once, so each hover change is one
    // assignment.
    auto rows = rows_.get();
    rows[index] = row(allRecordingActivationModes()[index], hovering);
    rows_.set(std::move(rows));
}

} // namespace orvane
