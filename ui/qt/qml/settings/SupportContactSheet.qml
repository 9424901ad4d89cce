import QtQuick
import "../kit"

// The support sheet: the title and lead line, a card with the support address and, for a signed-in account, the
// client identifier (cut in its middle; its copy button copies it whole) and the hint; "Готово" (and Escape) closes.
Rectangle {
    id: sheet
    required property var model
    objectName: "supportSheet"

    implicitWidth: 460
    implicitHeight: column.implicitHeight + 48
    color: theme.palette.surface
    focus: true
    Keys.onEscapePressed: sheet.model.done()

    Column {
        id: column
        x: 24
        y: 24
        width: 460 - 48
        spacing: 20

        Text {
            objectName: "supportSheetTitle"
            text: sheet.model.texts.title
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "supportSheetLead"
            text: sheet.model.texts.lead
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 13
        }
        Rectangle {
            objectName: "supportSheetCard"
            width: parent.width
            height: card.implicitHeight + 32
            radius: 12
            color: theme.palette.windowBackground
            clip: true

            Column {
                id: card
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 16

                Item {
                    width: parent.width
                    height: Math.max(address.implicitHeight, copyAddress.height)
                    TextEdit {
                        id: address
                        objectName: "supportSheetAddress"
                        anchors.verticalCenter: parent.verticalCenter
                        readOnly: true
                        selectByMouse: true
                        text: sheet.model.supportAddress
                        color: theme.palette.textPrimary
                        font.family: theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Medium
                    }
                    TavrinIconCopyButton {
                        id: copyAddress
                        objectName: "supportSheetCopyAddress"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.model.supportAddress
                        help: sheet.model.texts.copyAddressHelp
                    }
                }
                Rectangle {
                    objectName: "supportSheetDivider"
                    visible: sheet.model.showsIdentifier
                    width: parent.width
                    height: 0.5
                    color: theme.palette.divider
                }
                Item {
                    objectName: "supportSheetIdentifierRow"
                    visible: sheet.model.showsIdentifier
                    width: parent.width
                    height: Math.max(identifierLabel.implicitHeight, copyIdentifier.height)
                    Text {
                        id: identifierLabel
                        objectName: "supportSheetIdentifierLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.model.texts.identifierLabel
                        color: theme.palette.textPrimary
                        font.family: theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                    Text {
                        objectName: "supportSheetIdentifier"
                        anchors.right: copyIdentifier.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 170
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideMiddle
                        text: sheet.model.supportIdentifier
                        color: theme.palette.textSecondary
                        font.family: "monospace"
                        font.pixelSize: 12
                    }
                    TavrinIconCopyButton {
                        id: copyIdentifier
                        objectName: "supportSheetCopyIdentifier"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.model.supportIdentifier
                        help: sheet.model.texts.copyIdentifierHelp
                    }
                }
                Text {
                    objectName: "supportSheetHint"
                    visible: sheet.model.showsIdentifier
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: sheet.model.texts.identifierHint
                    color: theme.palette.textSecondary
                    font.family: theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
        Item {
            width: parent.width
            height: done.implicitHeight
            TavrinButton {
                id: done
                objectName: "supportSheetDone"
                anchors.right: parent.right
                title: sheet.model.texts.done
                kind: "default"
                onClicked: sheet.model.done()
            }
        }
    }
}
