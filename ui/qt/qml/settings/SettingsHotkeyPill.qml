import QtQuick
import Orvane

// The General page's hotkey button: the shortcut's keys as settings key caps (spacing 3, nothing between them), the
// title on one line and a chevron, spacing 8, inset 11 across, at least 165 × 37, never stretched by its row, on
// popoverBackground outlined in controlAccent at 45 % (corner 7).
//
// API:
//   keyCaps:            the caps' labels, in order (empty for no hotkey)
//   title:              the pill title of the preset ("Control + Option + Space", "Своя", "Не выбрано", …)
//   accessibilityLabel: "Изменить горячую клавишу"; accessibilityValue: the title
//   clicked():          the pill was clicked
// A page's adapter gives these from one map (SettingsPickerData's settingsHotkeyPillData). Object names:
// <objectName>Cap<i>, <objectName>Title, <objectName>Chevron.
Item {
    id: pill
    property var keyCaps: []
    property string title
    property string accessibilityLabel
    property string accessibilityValue
    signal clicked()

    implicitWidth: Math.max(165, content.implicitWidth + 22)
    implicitHeight: Math.max(37, content.implicitHeight)
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: pill.accessibilityLabel
    Accessible.description: pill.accessibilityValue

    Rectangle {
        objectName: pill.objectName + "Background"
        anchors.fill: parent
        radius: 7
        color: theme.palette.popoverBackground
        border.width: 0.75
        border.color: Qt.rgba(theme.palette.controlAccent.r, theme.palette.controlAccent.g,
                              theme.palette.controlAccent.b, theme.palette.controlAccent.a * 0.45)
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Repeater {
                model: pill.keyCaps
                TavrinSettingsKeyCap {
                    required property string modelData
                    required property int index
                    objectName: pill.objectName + "Cap" + index
                    anchors.verticalCenter: parent.verticalCenter
                    label: modelData
                }
            }
        }
        Text {
            objectName: pill.objectName + "Title"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.title
            maximumLineCount: 1
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 13 // 12.5 points, in whole pixels
            font.weight: Font.Medium
        }
        Symbol {
            objectName: pill.objectName + "Chevron"
            anchors.verticalCenter: parent.verticalCenter
            size: 8
            name: "chevron.down"
            color: theme.palette.controlAccent
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: pill.clicked()
    }
}
