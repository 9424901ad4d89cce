import QtQuick

// The hotkey preset chooser's box, 240 wide (wider where a row's title and caps need it): the preset rows with their caps, then, as the model has them, the
// divider, "Своя…" and "Не выбрано".
//
// API: as SettingsPickerPopover: `model` (a HotkeyPresetPopoverAdapter), or `items` with itemClicked(index) and
// itemHovered(index, hovering) for an owner that forwards them itself (the onboarding).
SettingsPickerPopover {
    baseWidth: 240
}
