import QtQuick
import "../kit"

// The microphone pill: the device's name, cut at its end, and a chevron, on the popover fill with a faint shadow. At
// most 250 wide; the host aligns it to the trailing edge of its row.
Item {
    id: pill
    property string title
    signal clicked()

    implicitWidth: Math.min(250, content.implicitWidth + 16)
    implicitHeight: content.implicitHeight + 8
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: title

    Rectangle {
        // The shadow: 0.5 below, softened by its own outline.
        anchors.fill: parent
        anchors.topMargin: 0.5
        anchors.bottomMargin: -0.5
        radius: 6
        color: "transparent"
        border.width: 0.75
        border.color: theme.palette.shadow
    }
    Rectangle {
        objectName: pill.objectName + "Frame"
        anchors.fill: parent
        radius: 6
        color: theme.palette.popoverBackground
        border.width: 0.5
        border.color: theme.palette.borderStrong
        clip: true

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 5
            Text {
                objectName: pill.objectName + "Title"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 250 - 16 - 5 - 2 - 8)
                elide: Text.ElideRight
                text: pill.title
                color: theme.palette.textSecondary
                font.family: theme.fontFamily
                font.pixelSize: 12 // 11.5 points, in whole pixels
                font.weight: Font.DemiBold
            }
            Item { width: 2; height: 1 }
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                size: 8
                name: "chevron.down"
                color: theme.palette.textTertiary
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: pill.clicked()
    }
}
