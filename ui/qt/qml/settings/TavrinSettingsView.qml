import QtQuick
import Orvane
import "../kit"

// The settings window's content: the frame with its sidebar and, in the page area, the memory-pause notice over the
// page shown — General and Text drawn here, the other pages in their slots, each drawn by its own area's view. Over
// it, the custom-shortcut sheet and the launch-at-login alert while they are up.
//
// API:
//   model: a SettingsViewAdapter
// Object names: settingsView, settingsFrame (and the frame's parts), settingsFooter (Title, Message, Link),
// settingsPageSlot_<destination>, settingsSheetScrim, settingsCustomSheet, settingsAlertScrim, settingsAlert (Title,
// Message, Button).
Item {
    id: settings
    required property QtObject model
    objectName: "settingsView"
    // Each time the window comes on screen (again) the model hears of it, and when it goes.
    readonly property bool onScreen: Window.window !== null && Window.window.visible
    onOnScreenChanged: onScreen ? model.appeared() : model.disappeared()

    // A page of another area, drawn by its own view once its slot exists.
    component PageSlot: Item {
        id: slot
        property string destination
        objectName: "settingsPageSlot_" + destination
        Component.onCompleted: settings.model.placePage(destination, slot)
    }

    TavrinSettingsWindowFrame {
        objectName: "settingsFrame"
        anchors.fill: parent
        sidebar: settings.model.sidebar

        Item {
            anchors.fill: parent

            // The memory-pause notice: no height while admission is open.
            MemoryPauseMainFooter {
                id: footer
                objectName: "settingsFooter"
                width: parent.width
                model: settings.model.footer
            }

            Item {
                id: pages
                objectName: "settingsPages"
                anchors.top: footer.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom

                SettingsGeneralPage {
                    anchors.fill: parent
                    model: settings.model.general
                    visible: settings.model.destination === "general"
                }
                SettingsTextPage {
                    anchors.fill: parent
                    model: settings.model.text
                    visible: settings.model.destination === "text"
                }
                PageSlot {
                    anchors.fill: parent
                    destination: "appearance"
                    visible: settings.model.destination === destination
                }
                PageSlot {
                    anchors.fill: parent
                    destination: "history"
                    visible: settings.model.destination === destination
                }
                PageSlot {
                    anchors.fill: parent
                    destination: "account"
                    visible: settings.model.destination === destination
                }
            }
        }
    }

    Rectangle {
        objectName: "settingsSheetScrim"
        anchors.fill: parent
        visible: settings.model.sheetOpen
        color: Qt.rgba(0, 0, 0, 0.25)
        MouseArea { anchors.fill: parent }
        CustomHotkeyCaptureSheet {
            objectName: "settingsCustomSheet"
            anchors.centerIn: parent
            texts: settings.model.texts
            explanation: settings.model.sheetExplanation
            keyCaps: settings.model.sheetKeyCaps
            confirmEnabled: settings.model.sheetConfirmEnabled
            onCancelled: settings.model.cancelSheet()
            onConfirmed: settings.model.confirmSheet()
        }
    }

    Rectangle {
        id: alertScrim
        objectName: "settingsAlertScrim"
        anchors.fill: parent
        visible: settings.model.alertPresented
        color: Qt.rgba(0, 0, 0, 0.25)
        // The alert takes the keyboard while it is up: Return answers "ОК", Escape dismisses it; both clear it.
        onVisibleChanged: if (visible) alertScrim.forceActiveFocus()
        Keys.onReturnPressed: settings.model.dismissAlert()
        Keys.onEscapePressed: settings.model.dismissAlert()
        MouseArea { anchors.fill: parent }
        Rectangle {
            objectName: "settingsAlert"
            anchors.centerIn: parent
            width: 300
            height: alertColumn.implicitHeight + 40
            radius: 10
            color: theme.palette.surface
            border.width: 0.5
            border.color: theme.palette.border
            Column {
                id: alertColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 10
                Text {
                    objectName: "settingsAlertTitle"
                    width: parent.width
                    text: settings.model.texts.alertTitle
                    color: theme.palette.textPrimary
                    font.family: theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "settingsAlertMessage"
                    width: parent.width
                    text: settings.model.alertMessage
                    color: theme.palette.textPrimary
                    font.family: theme.fontFamily
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 4 }
                TavrinButton {
                    objectName: "settingsAlertButton"
                    width: parent.width
                    title: settings.model.texts.alertButton
                    kind: "primary"
                    onClicked: settings.model.dismissAlert()
                }
            }
        }
    }
}
