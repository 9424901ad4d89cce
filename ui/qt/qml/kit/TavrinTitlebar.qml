import QtQuick
import Orvane

// The framed windows' titlebar: a gradient (standard) or the surface (plain) behind the centred title with an
// optional accent dot; accessories at either end; a hairline under the standard style.
Item {
    id: bar
    property string title
    property bool showDot: false
    property string titlebarStyle: "standard"
    property string surfaceToken: "surface"
    property Component leading: null
    property Component trailing: null

    implicitHeight: behavior.height
    height: behavior.height

    TavrinTitlebarBehavior {
        id: behavior
        dark: theme.dark
        style: bar.titlebarStyle
        surfaceToken: bar.surfaceToken
    }
    Rectangle {
        objectName: bar.objectName + "Background"
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: behavior.backgroundTop }
            GradientStop { position: 1; color: behavior.backgroundBottom }
        }
    }
    Row {
        anchors.centerIn: parent
        spacing: 7
        Rectangle {
            objectName: bar.objectName + "Dot"
            visible: bar.showDot
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: behavior.dot
            border.width: 1.5 // the outer half of a 3-point outline on the edge
            border.color: behavior.dotRing
        }
        Text {
            objectName: bar.objectName + "Title"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.title
            color: behavior.titleColor
            font.family: theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
    Loader {
        anchors.left: parent.left
        anchors.leftMargin: behavior.leadingInset
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: bar.leading
    }
    Loader {
        anchors.right: parent.right
        anchors.rightMargin: behavior.trailingInset
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: bar.trailing
    }
    Rectangle {
        objectName: bar.objectName + "BottomLine"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 0.5
        color: behavior.bottomLine
    }
}
