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
    // The copy card's height with the texts it shows (the undo strip's is fixed).
    readonly property real cardHeight: model.undoLayout ? 50 : card.implicitHeight

    Rectangle {
        id: panel
        x: toast.model.shakeOffset
        width: parent.width
        height: parent.height
        radius: 14
        color: Qt.rgba(28 / 255, 28 / 255, 30 / 255, 1)
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.08)

        // Header (inset 10 at the top and bottom, 14 at the leading edge, 38 at the trailing one, clear of the close
        // ring), hairline, copy row.
        Column {
            id: card
            visible: !toast.model.undoLayout
            width: parent.width
            Column {
                x: 14
                width: parent.width - 14 - 38
                topPadding: 10
                bottomPadding: 10
                spacing: 2
                Text {
                    objectName: "manualPasteToastTitle"
                    width: parent.width
                    text: toast.model.title
                    font.family: theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.15
                    color: Qt.rgba(1, 1, 1, 0.95)
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "manualPasteToastSubtitle"
                    width: parent.width
                    text: toast.model.subtitle
                    font.family: theme.fontFamily
                    font.pixelSize: 12 // 12.5 points, in whole pixels
                    font.letterSpacing: -0.05
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.ceil(fontMetrics.lineSpacing) + 1
                    color: Qt.rgba(0.92, 0.92, 0.92, 0.62)
                    wrapMode: Text.Wrap
                    FontMetrics {
                        id: fontMetrics
                        font.family: theme.fontFamily
                        font.pixelSize: 12
                    }
                }
            }
            Rectangle { width: parent.width; height: 0.5; color: Qt.rgba(1, 1, 1, 0.07) }
            ToastActionRow { width: parent.width; model: toast.model }
        }

        CloseRing {
            visible: !toast.model.undoLayout
            x: parent.width - toast.model.ringInset - width
            y: toast.model.ringInset
            model: toast.model
        }

        // The title over the hint at the leading side, the «Вернуть» pill at the trailing one, inset 16.
        Item {
            id: strip
            visible: toast.model.undoLayout
            anchors.fill: parent
            Column {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    objectName: "manualPasteUndoTitle"
                    text: toast.model.title
                    font.family: theme.fontFamily
                    font.pixelSize: 14 // 13.5 points, in whole pixels
                    font.weight: Font.Medium
                    font.letterSpacing: -0.1
                    color: Qt.rgba(1, 1, 1, 0.95)
                }
                Text {
                    objectName: "manualPasteUndoHint"
                    text: toast.model.undoHint
                    font.family: theme.fontFamily
                    font.pixelSize: 11 // 10.5 points, in whole pixels
                    color: Qt.rgba(1, 1, 1, 0.52)
                }
            }
            Rectangle {
                objectName: "manualPasteUndoAction"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: pillRow.implicitWidth + 2 * 13
                height: pillRow.implicitHeight + 2 * 6
                radius: height / 2
                color: toast.model.undoPillFill
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 5
                    Symbol {
                        name: toast.model.undoActionSymbol
                        color: "white"
                        size: 11
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "manualPasteUndoLabel"
                        text: toast.model.undoActionTitle
                        font.family: theme.fontFamily
                        font.pixelSize: 13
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
