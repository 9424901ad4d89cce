import QtQuick
import Orvane

// Copies `text` to the clipboard and confirms with a checkmark for a while.
Item {
    id: copy
    property string text
    property string help
    property bool showHovered: false

    width: behavior.side
    height: behavior.side
    Accessible.role: Accessible.Button
    Accessible.name: behavior.tooltip

    TavrinIconCopyButtonBehavior {
        id: behavior
        dark: theme.dark
        text: copy.text
        help: copy.help
        hovering: area.containsMouse || copy.showHovered
    }
    TavrinCompactIconButtonStyleBehavior {
        id: pressedStyle
        pressed: area.pressed
    }
    Rectangle {
        anchors.fill: parent
        radius: behavior.cornerRadius
        color: behavior.background
    }
    Symbol {
        objectName: copy.objectName + "Symbol"
        anchors.centerIn: parent
        size: behavior.symbolPointSize
        name: behavior.symbol
        color: behavior.symbolColor
        opacity: pressedStyle.opacity
        scale: pressedStyle.scale
        Behavior on opacity { NumberAnimation { duration: pressedStyle.animationMilliseconds; easing.type: Easing.OutQuad } }
        Behavior on scale { NumberAnimation { duration: pressedStyle.animationMilliseconds; easing.type: Easing.OutQuad } }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: behavior.click()
    }
}
