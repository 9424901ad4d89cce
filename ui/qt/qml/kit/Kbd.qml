import QtQuick
import Orvane

// A key cap: the label centred in a cap of the size's height that a long label widens.
Item {
    id: cap
    property string label
    property string size: "md"
    implicitWidth: behavior.width
    implicitHeight: behavior.height

    KbdBehavior {
        id: behavior
        dark: theme.dark
        size: cap.size
        labelWidth: text.implicitWidth
    }
    Rectangle {
        anchors.fill: parent
        radius: behavior.cornerRadius
        color: behavior.fill
        border.width: 0.5
        border.color: behavior.outline
    }
    Rectangle {
        objectName: cap.objectName + "BottomEdge"
        x: behavior.cornerRadius / 2
        width: parent.width - behavior.cornerRadius
        height: 1
        anchors.bottom: parent.bottom
        color: behavior.bottomEdge
    }
    Text {
        id: text
        anchors.centerIn: parent
        text: cap.label
        color: behavior.textColor
        font.family: theme.fontFamily
        font.pixelSize: behavior.fontPointSize
        font.weight: Font.Medium
    }
}
