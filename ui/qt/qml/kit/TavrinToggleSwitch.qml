import QtQuick
import Orvane

// The kit's switch. `checked` is the caller's value; a tap asks for the other one through `toggled`, unless disabled.
Item {
    id: toggle
    property bool checked: false
    property string accessibilityLabel
    property bool disabled: false
    signal toggled(bool value)

    implicitWidth: behavior.trackWidth
    implicitHeight: behavior.trackHeight
    opacity: behavior.opacity
    Accessible.role: Accessible.CheckBox
    Accessible.name: accessibilityLabel
    Accessible.checkable: true
    Accessible.checked: checked

    TavrinToggleSwitchBehavior {
        id: behavior
        dark: theme.dark
        checked: toggle.checked
        disabled: toggle.disabled
        onToggled: function(value) { toggle.toggled(value) }
    }
    Rectangle {
        objectName: toggle.objectName + "Track"
        anchors.fill: parent
        radius: height / 2
        color: behavior.track
        border.width: 0.5
        border.color: behavior.trackOutline
        Behavior on color { ColorAnimation { duration: behavior.animationMilliseconds; easing.type: Easing.InOutQuad } }
    }
    Rectangle {
        x: knob.x
        y: knob.y + 1
        width: knob.width
        height: knob.height
        radius: width / 2
        color: behavior.knobShadow
    }
    Rectangle {
        id: knob
        objectName: toggle.objectName + "Knob"
        x: behavior.knobX
        y: (parent.height - height) / 2
        width: behavior.knobDiameter
        height: width
        radius: width / 2
        color: behavior.knob
        Behavior on x { NumberAnimation { duration: behavior.animationMilliseconds; easing.type: Easing.InOutQuad } }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: behavior.tap()
    }
}
