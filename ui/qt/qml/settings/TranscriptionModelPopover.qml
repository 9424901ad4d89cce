import QtQuick

// The transcription-model list, 180 wide: the offered models only (the standard one), without hover.
//
// API: as SettingsPickerPopover, `model` a TranscriptionModelPopoverAdapter.
SettingsPickerPopover {
    width: 180
}
