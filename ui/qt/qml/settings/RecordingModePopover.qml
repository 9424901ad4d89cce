import QtQuick

// The recording-mode list, 250 wide: "Нажать для старта / остановки" and "Удерживать во время записи", the selected
// one checked; the rows turn accent under the pointer.
//
// API: as SettingsPickerPopover, `model` a RecordingModePopoverAdapter.
SettingsPickerPopover {
    width: 250
}
