import QtQuick
import Orvane

// Onboarding's progress: one capsule per step, the current one long and in the accent.
Row {
    id: steps
    property int total: 0
    property int current: 0
    spacing: behavior.spacing

    StepDotsBehavior {
        id: behavior
        dark: theme.dark
        total: steps.total
        current: steps.current
    }
    Repeater {
        model: behavior.dots
        Rectangle {
            required property var modelData
            required property int index
            objectName: steps.objectName + "Dot" + index
            width: modelData.width
            height: behavior.dotHeight
            radius: height / 2
            color: modelData.color
            Behavior on width { NumberAnimation { duration: behavior.animationMilliseconds; easing.type: Easing.InOutQuad } }
        }
    }
}
