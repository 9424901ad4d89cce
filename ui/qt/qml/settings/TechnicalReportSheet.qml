import QtQuick
import "../kit"

// The technical report sheet: the title with its close control, the uploader's status, the build line, the opt-in
// and its consent text, the errors, and the footer (the send button, or the report number with its copy and retry
// buttons). Command-W closes it and Command-Q closes it and quits (Ctrl on this desktop).
Rectangle {
    id: sheet
    required property var model
    objectName: "reportSheet"

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 48
    color: theme.palette.windowBackground
    focus: true
    // The sheet holds the keyboard focus of its window, so its two keys reach it wherever the pointer is.
    Keys.onPressed: function(event) {
        if (!(event.modifiers & Qt.ControlModifier))
            return
        if (event.key === Qt.Key_W) {
            event.accepted = true
            sheet.model.close()
        } else if (event.key === Qt.Key_Q) {
            event.accepted = true
            sheet.model.quit()
        }
    }

    Column {
        id: column
        x: 24
        y: 24
        width: 420 - 48
        spacing: 18

        Item {
            width: parent.width
            height: Math.max(title.implicitHeight, close.height)
            Text {
                id: title
                objectName: "reportSheetTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.model.texts.title
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Item {
                id: close
                objectName: "reportSheetClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                Accessible.role: Accessible.Button
                Accessible.name: sheet.model.texts.close
                Symbol {
                    anchors.centerIn: parent
                    size: 13
                    name: sheet.model.texts.closeSymbol
                    color: theme.palette.textPrimary
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sheet.model.close()
                }
            }
        }
        Text {
            objectName: "reportSheetStatus"
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.model.statusText
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 13
        }
        Text {
            objectName: "reportSheetBuildLine"
            visible: sheet.model.buildLine !== ""
            text: sheet.model.buildLine
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 11
        }
        Row {
            spacing: 8
            TavrinToggleSwitch {
                id: optIn
                objectName: "reportSheetOptIn"
                anchors.verticalCenter: parent.verticalCenter
                checked: sheet.model.includeDictations
                disabled: !sheet.model.optInEnabled
                accessibilityLabel: sheet.model.texts.optIn
                onToggled: function(value) { sheet.model.setIncludeDictations(value) }
            }
            Text {
                objectName: "reportSheetOptInLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: column.width - optIn.width - 8
                wrapMode: Text.WordWrap
                text: sheet.model.texts.optIn
                color: theme.palette.textPrimary
                opacity: sheet.model.optInEnabled ? 1 : 0.45
                font.family: theme.fontFamily
                font.pixelSize: 13
            }
        }
        Text {
            objectName: "reportSheetConsent"
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.model.texts.consent
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 11
        }
        Text {
            objectName: "reportSheetSelectionError"
            visible: sheet.model.selectionError !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.model.selectionError
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
        Text {
            objectName: "reportSheetAttachmentStatus"
            visible: sheet.model.attachmentStatus !== ""
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.model.attachmentStatus
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
        Item {
            width: parent.width
            height: sheet.model.sent ? sentStack.implicitHeight : send.implicitHeight
            TavrinButton {
                id: send
                objectName: "reportSheetSend"
                visible: !sheet.model.sent
                anchors.right: parent.right
                title: sheet.model.sendTitle
                kind: "primary"
                disabled: sheet.model.sendDisabled
                onClicked: sheet.model.send()
            }
            Column {
                id: sentStack
                visible: sheet.model.sent
                anchors.right: parent.right
                spacing: 8
                TextEdit {
                    objectName: "reportSheetNumber"
                    anchors.right: parent.right
                    readOnly: true
                    selectByMouse: true
                    text: sheet.model.reportNumber
                    color: theme.palette.textPrimary
                    font.family: "monospace"
                    font.pixelSize: 11
                }
                TavrinButton {
                    objectName: "reportSheetCopyNumber"
                    anchors.right: parent.right
                    title: sheet.model.copyTitle
                    kind: "default"
                    onClicked: sheet.model.copyReportNumber()
                }
                TavrinButton {
                    objectName: "reportSheetRetry"
                    visible: sheet.model.retryShown
                    anchors.right: parent.right
                    title: sheet.model.retryTitle
                    kind: "default"
                    disabled: sheet.model.retryDisabled
                    onClicked: sheet.model.retryAttachments()
                }
            }
        }
    }
}
