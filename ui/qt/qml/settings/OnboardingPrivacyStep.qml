import QtQuick
import "../kit"

// The privacy promise: the raised-hand emblem, the title, the sentence and "Отлично", centred.
Item {
    id: page
    required property QtObject model
    objectName: "onboardingPrivacyStep"

    Column {
        anchors.centerIn: parent
        width: parent.width - 96
        spacing: 0

        Item {
            objectName: "onboardingPrivacyEmblem"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 58
            height: 58
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: theme.palette.accentTint
                border.width: 0.5
                border.color: theme.palette.accentBorder
            }
            Symbol {
                anchors.centerIn: parent
                size: 24
                name: page.model.texts.privacySymbol
                color: theme.palette.accent
            }
        }
        Item { width: 1; height: 17 }
        Text {
            objectName: "onboardingPrivacyTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            // One line, as the design has it: where the heading is wider than the step, its type shrinks to fit.
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 16
            maximumLineCount: 1
            text: page.model.texts.privacyTitle
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Item { width: 1; height: 7 }
        Text {
            objectName: "onboardingPrivacySentence"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.model.texts.privacySentence
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 13
        }
        Item { width: 1; height: 28 }
        TavrinButton {
            objectName: "onboardingPrivacyContinue"
            anchors.horizontalCenter: parent.horizontalCenter
            title: page.model.texts.privacyContinue
            kind: "primary"
            onClicked: page.model.continuePrivacy()
        }
    }
}
