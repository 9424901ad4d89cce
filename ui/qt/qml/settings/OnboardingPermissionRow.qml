import QtQuick
import "../kit"

// One permission: its tile, name and explanation, then "Разрешено" when granted or its "Разрешить" button.
Rectangle {
    id: row
    property string icon
    property string label
    property string description
    property bool granted: false
    property string requestTitle
    property string grantedText
    signal requested()

    height: Math.max(36, texts.implicitHeight) + 24
    radius: 8
    color: theme.palette.surface
    border.width: 0.5
    border.color: theme.palette.hairline

    Rectangle {
        id: tile
        objectName: row.objectName + "Tile"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 9
        color: row.granted ? Qt.rgba(theme.palette.success.r, theme.palette.success.g, theme.palette.success.b, 0.14)
                           : theme.palette.accentTint
        Symbol {
            anchors.centerIn: parent
            size: 16
            name: row.icon
            color: row.granted ? theme.palette.success : theme.palette.accent
        }
    }
    Column {
        id: texts
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: row.objectName + "Label"
            text: row.label
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: row.description
            color: theme.palette.textTertiary
            font.family: theme.fontFamily
            font.pixelSize: 12 // 11.5 points, in whole pixels
        }
    }
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: row.granted ? grantedMark.implicitWidth : requestButton.implicitWidth
        height: Math.max(grantedMark.implicitHeight, requestButton.implicitHeight)

        Row {
            id: grantedMark
            objectName: row.objectName + "Granted"
            visible: row.granted
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                radius: 7
                color: Qt.rgba(theme.palette.success.r, theme.palette.success.g, theme.palette.success.b, 0.15)
                Symbol {
                    anchors.centerIn: parent
                    size: 8
                    name: "checkmark"
                    color: theme.palette.success
                }
            }
            Text {
                objectName: row.objectName + "GrantedText"
                anchors.verticalCenter: parent.verticalCenter
                text: row.grantedText
                color: theme.palette.success
                font.family: theme.fontFamily
                font.pixelSize: 11
            }
        }
        TavrinButton {
            id: requestButton
            objectName: row.objectName + "Request"
            visible: !row.granted
            anchors.verticalCenter: parent.verticalCenter
            title: row.requestTitle
            kind: "default"
            onClicked: row.requested()
        }
    }
}
