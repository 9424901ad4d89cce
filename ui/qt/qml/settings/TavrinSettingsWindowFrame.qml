import QtQuick
import Orvane

// The settings window's own chrome, covering the whole window on windowBackground: a 46-point title bar (the
// sidebar's colour up its left 216 points, the title centred over the rest, the sidebar's edge continued as a line),
// and under it the sidebar, a 0.5 hairline and the page area.
//
// API:
//   sidebar:  a TavrinSettingsSidebarAdapter; the sidebar draws its rows and the title bar its windowTitle
//   children: the page area's content (e.g. a SettingsPage with anchors.fill: parent), right of the sidebar and
//             below the title bar
// Object names: <objectName>TitleBar, <objectName>Title, <objectName>TitleDivider, <objectName>Sidebar,
// <objectName>Separator, <objectName>Content (the page area).
Rectangle {
    id: frame
    required property QtObject sidebar
    default property alias content: pageArea.data

    color: theme.palette.windowBackground

    Item {
        id: titleBar
        objectName: frame.objectName + "TitleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 46

        Rectangle {
            width: 216
            height: parent.height
            color: theme.palette.sidebarBackground
        }
        Text {
            objectName: frame.objectName + "Title"
            x: 216 + (parent.width - 216 - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            text: frame.sidebar.texts.windowTitle
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Rectangle {
            objectName: frame.objectName + "TitleDivider"
            x: 216
            width: 0.5
            height: parent.height
            color: theme.palette.border
        }
    }

    TavrinSettingsSidebar {
        objectName: frame.objectName + "Sidebar"
        model: frame.sidebar
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
    }
    Rectangle {
        id: separator
        objectName: frame.objectName + "Separator"
        x: 216
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: 0.5
        color: theme.palette.hairline
    }
    Item {
        id: pageArea
        objectName: frame.objectName + "Content"
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: separator.right
        anchors.right: parent.right
    }
}
