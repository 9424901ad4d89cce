import QtQuick
import "../kit"

// The feedback window's content: the header, the dictation card (transcript, play button, audio switch), the comment
// editor with its hint row and the data-details link, and the footer's status line and buttons. Every text, colour
// token and enablement comes from the model; the controls call it.
TavrinWindowFrame {
    id: composer
    required property QtObject model
    objectName: "feedbackComposer"
    title: model.texts.windowTitle
    titlebarStyle: "standard"
    surfaceToken: "surface"
    // Leaving the screen stops a take in progress and the playback.
    readonly property bool onScreen: Window.window !== null && Window.window.visible
    onOnScreenChanged: if (!onScreen) model.disappeared()

    Item {
        anchors.fill: parent

        Column {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            spacing: 0

            Text {
                objectName: "feedbackComposerHeader"
                x: 20
                width: parent.width - 40
                topPadding: 18
                bottomPadding: 14
                text: composer.model.texts.header
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                font.letterSpacing: -0.2
            }

            FeedbackDictationCard {
                objectName: "feedbackComposerCard"
                x: 16
                width: parent.width - 32
                model: composer.model
                visible: composer.model.showsCard
            }
            Item { width: 1; height: composer.model.showsCard ? 14 : 0 }

            FeedbackCommentEditor {
                id: editorBox
                objectName: "feedbackComposerEditorBox"
                x: 16
                width: parent.width - 32
                model: composer.model
            }
            Item { width: 1; height: 8 }
            Text {
                id: detailsLink
                objectName: "feedbackComposerDetailsLink"
                x: 16
                text: composer.model.texts.dataDetailsLink
                color: theme.palette.textTertiary
                font.family: theme.fontFamily
                font.pixelSize: 11 // 10.5 points, in whole pixels
                Accessible.role: Accessible.Link
                Accessible.name: text
                MouseArea {
                    anchors.fill: parent
                    onClicked: composer.model.toggleDataDetails()
                }
            }
        }

        Column {
            id: footer
            objectName: "feedbackComposerFooter"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.bottomMargin: 14
            spacing: 8
            Text {
                objectName: "feedbackComposerStatus"
                width: parent.width
                horizontalAlignment: Text.AlignRight
                visible: composer.model.status !== ""
                text: composer.model.status
                color: theme.palette[composer.model.statusToken]
                font.family: theme.fontFamily
                font.pixelSize: 12 // 11.5 points, in whole pixels
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                TavrinButton {
                    objectName: "feedbackComposerSubtle"
                    kind: "subtle"
                    title: composer.model.subtleTitle
                    onClicked: composer.model.pressSubtle()
                }
                TavrinButton {
                    objectName: "feedbackComposerPrimary"
                    kind: "primary"
                    visible: composer.model.showsPrimary
                    title: composer.model.primaryTitle
                    disabled: !composer.model.primaryEnabled
                    onClicked: composer.model.pressPrimary()
                }
            }
        }

        // The data-details popover, above its link; a click anywhere else closes it.
        MouseArea {
            anchors.fill: parent
            visible: composer.model.showsDataDetails
            onClicked: composer.model.dismissDataDetails()
        }
        PopoverFrame {
            objectName: "feedbackComposerDetails"
            visible: composer.model.showsDataDetails
            width: 300
            height: detailsText.implicitHeight + 28
            x: 16
            y: body.y + detailsLink.y - height - 6
            fillToken: "popoverBackground"
            Text {
                id: detailsText
                objectName: "feedbackComposerDetailsText"
                x: 14
                y: 14
                width: parent.width - 28
                wrapMode: Text.WordWrap
                text: composer.model.texts.dataDetails
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 12
            }
            MouseArea {
                anchors.fill: parent
            }
        }
    }
}
