import QtQuick
import Orvane

// The kit's text button in its four kinds; a disabled one shows faded and runs nothing.
Item {
    id: button
    property string title
    property string kind: "default"
    property bool disabled: false
    // Drawn as under the pointer (for the snapshots of that state).
    property bool showHovered: false
    signal clicked()

    implicitWidth: label.implicitWidth + 2 * behavior.horizontalPadding
    implicitHeight: Math.max(behavior.minimumHeight, label.implicitHeight + 2 * behavior.verticalPadding)
    opacity: behavior.opacity
    Accessible.role: Accessible.Button
    Accessible.name: title

    TavrinButtonBehavior {
        id: behavior
        dark: theme.dark
        kind: button.kind
        disabled: button.disabled
        hovering: area.containsMouse || button.showHovered
        onTriggered: button.clicked()
    }
    Rectangle {
        anchors.fill: parent
        radius: behavior.cornerRadius
        color: behavior.fill
        border.width: behavior.outlineWidth
        border.color: behavior.outline
    }
    Text {
        id: label
        objectName: button.objectName + "Label"
        anchors.centerIn: parent
        text: button.title
        color: behavior.textColor
        font.family: theme.fontFamily
        font.pixelSize: behavior.fontPointSize
        font.weight: Font.Medium
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: behavior.click()
    }
}
