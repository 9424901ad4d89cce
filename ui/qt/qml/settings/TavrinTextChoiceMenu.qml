import QtQuick
import Orvane
import "../kit"

// The compact drop-down of a settings row: a small rounded button with the current value's title and a chevron. Its
// popover (the rows, each with a checkmark slot) is drawn by TavrinTextChoicePopover in the page's overlay, so no card
// clips it.
//
// API:
//   menu:      the menu's map (buttonTitle, accessibilityLabel, open, rows)
//   clicked(): the button was clicked (it opens a closed menu and closes an open one)
// Object names: <objectName>Title, <objectName>Chevron.
Rectangle {
    id: button
    property var menu: ({})
    signal clicked()

    implicitWidth: content.implicitWidth + 20
    implicitHeight: 28
    width: implicitWidth
    height: implicitHeight
    radius: 6
    color: theme.palette.popoverBackground
    border.width: 0.5
    border.color: theme.palette.borderStrong
    Accessible.role: Accessible.ComboBox
    Accessible.name: button.menu.accessibilityLabel !== undefined ? button.menu.accessibilityLabel : ""
    Accessible.description: button.menu.buttonTitle !== undefined ? button.menu.buttonTitle : ""

    Row {
        id: content
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Text {
            objectName: button.objectName + "Title"
            anchors.verticalCenter: parent.verticalCenter
            text: button.menu.buttonTitle !== undefined ? button.menu.buttonTitle : ""
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 13 // 12.75 points, in whole pixels
            font.weight: Font.Medium
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        Symbol {
            objectName: button.objectName + "Chevron"
            anchors.verticalCenter: parent.verticalCenter
            size: 9
            name: "chevron.down"
            color: theme.palette.sidebarText
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
