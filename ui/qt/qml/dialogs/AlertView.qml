import QtQuick
import Orvane

// A modal alert: the style's icon beside the message and the informative text, the buttons below from the right, the
// first (the default) rightmost and drawn as primary. Return presses the default; Escape dismisses the alert.
//
// API:
//   model: an AlertAdapter (messageText, informativeText, icon, iconToken, buttons, defaultButton; press, pressDefault,
//          dismiss)
// Object names: alertView, alertIcon, alertMessage, alertInformative, alertButton0, alertButton1, …
FocusScope {
    id: alert
    required property QtObject model
    objectName: "alertView"
    focus: true
    implicitWidth: 420
    implicitHeight: body.implicitHeight + 2 * 20

    Keys.onReturnPressed: alert.model.pressDefault()
    Keys.onEnterPressed: alert.model.pressDefault()
    Keys.onEscapePressed: alert.model.dismiss()

    Rectangle {
        anchors.fill: parent
        color: theme.windowBackground
    }

    Column {
        id: body
        x: 20
        y: 20
        width: alert.width - 40
        spacing: 16

        Row {
            width: parent.width
            spacing: 16

            Item {
                objectName: "alertIcon"
                width: 48
                height: 48
                TavrinMarkGlyph {
                    visible: alert.model.icon === "mark"
                    size: 48
                    shadowed: false
                }
                Symbol {
                    visible: alert.model.icon !== "mark"
                    anchors.centerIn: parent
                    size: 40
                    name: alert.model.icon
                    color: alert.model.iconToken === "" ? theme.accent : theme.palette[alert.model.iconToken]
                }
            }

            Column {
                width: parent.width - 48 - 16
                spacing: 6
                Text {
                    objectName: "alertMessage"
                    width: parent.width
                    text: alert.model.messageText
                    wrapMode: Text.Wrap
                    color: theme.textPrimary
                    font.family: theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "alertInformative"
                    width: parent.width
                    visible: text !== ""
                    text: alert.model.informativeText
                    wrapMode: Text.Wrap
                    color: theme.textSecondary
                    font.family: theme.fontFamily
                    font.pixelSize: 12
                    lineHeight: 1.15
                }
            }
        }

        Row {
            anchors.right: parent.right
            layoutDirection: Qt.RightToLeft
            spacing: 8
            Repeater {
                model: alert.model.buttons
                TavrinButton {
                    required property int index
                    required property string modelData
                    objectName: "alertButton" + index
                    title: modelData
                    kind: index === alert.model.defaultButton ? "primary" : "default"
                    onClicked: alert.model.press(index)
                }
            }
        }
    }
}
