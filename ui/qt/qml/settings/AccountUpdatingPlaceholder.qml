import QtQuick

// The settings window's content while the account changes: a turning progress indicator with its label, centred over
// the whole window on the window background (under the title bar too). Nothing in it takes a click.
//
// API:
//   model: an AccountUpdatingPlaceholderAdapter (label, showsProgressIndicator, backgroundToken)
// Object names: accountUpdatingPlaceholder, accountUpdatingProgress, accountUpdatingLabel.
Rectangle {
    id: placeholder
    required property QtObject model
    objectName: "accountUpdatingPlaceholder"
    color: theme.palette[model.backgroundToken]

    // Clicks and wheel turns stop here: nothing of the page that was shown before lies under the placeholder.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true }
    }

    Column {
        anchors.centerIn: parent
        spacing: 10

        // Twelve spokes fading towards the leading one, turning once a second.
        Item {
            id: progress
            objectName: "accountUpdatingProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: placeholder.model.showsProgressIndicator
            width: 20
            height: 20
            Repeater {
                model: 12
                Rectangle {
                    required property int index
                    x: (progress.width - width) / 2
                    y: 0
                    width: 2
                    height: 6
                    radius: 1
                    color: theme.textSecondary
                    opacity: 0.25 + 0.75 * (index / 11)
                    transform: Rotation {
                        origin.x: 1
                        origin.y: progress.height / 2
                        angle: index * 30
                    }
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: progress.visible
            }
        }

        Text {
            objectName: "accountUpdatingLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: placeholder.model.label
            font.family: theme.fontFamily
            font.pixelSize: 13
            color: theme.textSecondary
        }
    }
}
