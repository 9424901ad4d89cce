import QtQuick
import "../kit"

// The greeting: the mark, the title, the recording mode's sentence, "Начать" and the cloud note, centred.
Item {
    id: page
    required property QtObject model
    objectName: "onboardingWelcomeStep"

    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 0

        TavrinMarkGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 48
        }
        Item { width: 1; height: 22 }
        Text {
            objectName: "onboardingWelcomeTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.model.texts.welcomeTitle
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "onboardingWelcomeSentence"
            x: 60
            width: parent.width - 120
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.model.welcomeSentence
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 13
        }
        Item { width: 1; height: 32 }
        TavrinButton {
            objectName: "onboardingWelcomeContinue"
            anchors.horizontalCenter: parent.horizontalCenter
            title: page.model.texts.welcomeContinue
            kind: "primary"
            onClicked: page.model.continueWelcome()
        }
        Item { width: 1; height: 14 }
        Text {
            objectName: "onboardingWelcomeNote"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.model.texts.welcomeNote
            color: theme.palette.textDisabled
            font.family: theme.fontFamily
            font.pixelSize: 11 // 10.5 points, in whole pixels
        }
    }
}
