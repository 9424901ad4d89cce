import QtQuick
import Orvane
import "../kit"

// The hotkey pill: the shortcut's small key caps, or "Не выбрано" for no hotkey, then a pencil (editable, the accent
// look of the onboarding) or a chevron (the neutral look).
//
// API:
//   keyCaps:      the caps' labels, in order (empty for no hotkey)
//   noHotkeyText: shown instead of the caps when not empty
//   editable:     true for the accent look with the pencil (the default), false for the neutral one
//   clicked():    the pill was clicked
// A page's adapter gives these three from one map (SettingsPickerData's hotkeyPillData). Object names:
// <objectName>Cap<i>, <objectName>NoHotkey, <objectName>Symbol.
SettingsPill {
    id: pill
    property var keyCaps: []
    property string noHotkeyText
    property bool editable: true

    SettingsPickerLooks {
        id: looks
    }
    look: pill.editable ? looks.editableHotkeyPill : looks.hotkeyPill

    Text {
        objectName: pill.objectName + "NoHotkey"
        visible: pill.noHotkeyText !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: pill.noHotkeyText
        color: theme.palette.textPrimary
        font.family: theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Medium
    }
    Repeater {
        model: pill.keyCaps
        Kbd {
            required property string modelData
            required property int index
            objectName: pill.objectName + "Cap" + index
            anchors.verticalCenter: parent.verticalCenter
            label: modelData
            size: "sm"
        }
    }
}
