import QtQuick
import Orvane
import "../kit"

// The pill frame every settings picker shares: the content in a row (spacing 5, inset 8 across and 4 down), then the
// look's trailing symbol, on the look's fill inside its outline (corner 6), with a faint shadow for the raised looks.
// A plain button: a click anywhere emits clicked().
//
// API:
//   look:     a pill look (SettingsPickerLooks: editableHotkeyPill, hotkeyPill, recordingModePill,
//             transcriptionModelPill)
//   children: the pill's content before the trailing symbol (texts, key caps)
//   accessibleName, accessibleValue: what assistive technology reads
//   clicked(): the pill was clicked
// Object names: <objectName>Symbol (the trailing symbol).
Item {
    id: pill
    property var look: ({})
    property string accessibleName
    property string accessibleValue
    default property alias content: leading.data
    signal clicked()

    // A colour the look names by palette token; none is clear.
    function paint(name) {
        return name ? theme.palette[name] : "transparent"
    }

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: pill.accessibleName
    Accessible.description: pill.accessibleValue

    Rectangle {
        visible: pill.look.shadow === true
        y: 0.5
        width: parent.width
        height: parent.height
        radius: 6
        color: pill.paint("shadow")
    }
    Rectangle {
        objectName: pill.objectName + "Background"
        anchors.fill: parent
        radius: 6
        color: pill.paint(pill.look.fill)
        border.width: pill.look.borderWidth !== undefined ? pill.look.borderWidth : 0
        border.color: pill.paint(pill.look.border)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Row {
            id: leading
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            Item {
                width: pill.look.spaceBeforeTrailingSymbol !== undefined ? pill.look.spaceBeforeTrailingSymbol : 0
                height: 1
            }
            Symbol {
                objectName: pill.objectName + "Symbol"
                anchors.verticalCenter: parent.verticalCenter
                size: pill.look.trailingSymbolSize !== undefined ? pill.look.trailingSymbolSize : 0
                name: pill.look.trailingSymbol !== undefined ? pill.look.trailingSymbol : ""
                color: pill.paint(pill.look.trailingSymbolColor)
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: pill.clicked()
    }
}
