import QtQuick
import "../kit"

// The editable hotkey pill: the shortcut's small key caps (or "Не выбрано") and a pencil, on the accent tint.
Rectangle {
    id: pill
    property var keyCaps: []
    property string noHotkeyText
    signal clicked()

    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 8
    width: implicitWidth
    height: implicitHeight
    radius: 6
    color: theme.palette.accentTint
    border.width: 1
    border.color: theme.palette.accentBorder

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5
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
        Item { width: 1; height: 1 }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            size: 9.5
            name: "pencil"
            color: theme.palette.accent
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: pill.clicked()
    }
}
