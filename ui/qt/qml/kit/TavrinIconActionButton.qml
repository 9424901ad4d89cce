import QtQuick
import Orvane

// A compact icon button with an optional title; the destructive tone turns red under the pointer.
Item {
    id: action
    property string systemName
    property string help
    property string title
    property real symbolSize: 13
    property string tone: "standard"
    property bool showHovered: false
    signal clicked()

    width: behavior.width
    height: behavior.height
    Accessible.role: Accessible.Button
    Accessible.name: help

    TavrinIconActionButtonBehavior {
        id: behavior
        dark: theme.dark
        tone: action.tone
        titled: action.title.length > 0
        hovering: area.containsMouse || action.showHovered
        symbolWidth: action.symbolSize
        titleWidth: titleText.implicitWidth
        onTriggered: action.clicked()
    }
    TavrinCompactIconButtonStyleBehavior {
        id: pressedStyle
        pressed: area.pressed
    }
    Rectangle {
        objectName: action.objectName + "Background"
        anchors.fill: parent
        radius: behavior.cornerRadius
        color: behavior.background
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Row {
        anchors.centerIn: parent
        spacing: behavior.spacing
        opacity: pressedStyle.opacity
        scale: pressedStyle.scale
        Symbol {
            objectName: action.objectName + "Symbol"
            anchors.verticalCenter: parent.verticalCenter
            size: action.symbolSize
            name: action.systemName
            color: behavior.foreground
        }
        Text {
            id: titleText
            objectName: action.objectName + "Title"
            anchors.verticalCenter: parent.verticalCenter
            visible: action.title.length > 0
            text: action.title
            color: behavior.foreground
            font.family: theme.fontFamily
            font.pixelSize: Math.round(behavior.titlePointSize)
            font.weight: Font.Medium
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: behavior.click()
    }
}
