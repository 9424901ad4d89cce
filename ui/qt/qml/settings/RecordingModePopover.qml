import QtQuick

// The recording-mode list, 250 wide (wider where a title needs it): "Нажать для старта / остановки" and "Удерживать во
// время записи", the selected one checked; the rows turn accent under the pointer.
//
// API: as SettingsPickerPopover, `model` a RecordingModePopoverAdapter.
SettingsPickerPopover {
    baseWidth: 250
}
