import QtQuick
import "../kit"

// The manual-paste toast: the copy card (title, subtitle, hairline, copy row, close ring) or the undo strip (title,
// hint, «Вернуть» pill, countdown bar). It shakes where the model says; the card's layout never moves.
Item {
    id: toast
    required property QtObject model
    objectName: "manualPasteToast"
    width: 300
    height: model.undoLayout ? 50 : card.implicitHeight

    Rectangle {
        id: panel
        x: toast.model.shakeOffset
        width: parent.width
        height: parent.height
        radius: 14
        color: Qt.rgba(28 / 255, 28 / 255, 30 / 255, 1)
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.08)

        Column {
            id: card
            visible: !toast.model.undoLayout
            width: parent.width
            topPadding: 14
            Text {
                objectName: "manualPasteToastTitle"
                x: 16
                width: parent.width - 16 - 40
                text: toast.model.title
                font.family: theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.95)
                wrapMode: Text.Wrap
            }
            Text {
                x: 16
                width: parent.width - 32
                topPadding: 4
                bottomPadding: 12
                text: toast.model.subtitle
                font.family: theme.fontFamily
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.7)
                wrapMode: Text.Wrap
            }
            Rectangle { width: parent.width; height: 0.5; color: Qt.rgba(1, 1, 1, 0.08) }
            ToastActionRow { width: parent.width; model: toast.model }
        }

        CloseRing {
            visible: !toast.model.undoLayout
            x: parent.width - 7 - 22
            y: 7
            model: toast.model
        }

        Item {
            id: strip
            visible: toast.model.undoLayout
            anchors.fill: parent
            Text {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: -7
                text: toast.model.title
                font.family: theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Qt.rgba(1, 1, 1, 0.95)
            }
            Text {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 9
                text: toast.model.undoHint
                font.family: theme.fontFamily
                font.pixelSize: 11
                color: Qt.rgba(1, 1, 1, 0.55)
            }
            Rectangle {
                objectName: "manualPasteUndoAction"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: undoLabel.implicitWidth + 36
                height: 26
                radius: 13
                color: toast.model.undoPillFill
                Row {
                    anchors.centerIn: parent
                    spacing: 5
                    Symbol {
                        name: toast.model.undoActionSymbol
                        color: "white"
                        size: 11
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: undoLabel
                        text: toast.model.undoActionTitle
                        font.family: theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: toast.model.setUndoHovered(true)
                    onExited: toast.model.setUndoHovered(false)
                    onPressed: toast.model.undoAction()
                }
            }
            Rectangle {
                objectName: "manualPasteCountdownBar"
                x: 12
                y: parent.height - 5 - height
                width: (parent.width - 24) * toast.model.countdownFraction
                height: 2.5
                radius: 1.25
                color: Qt.rgba(1, 1, 1, 0.4)
            }
        }
    }
}
