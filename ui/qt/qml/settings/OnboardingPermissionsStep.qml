import QtQuick
import "../kit"

// The two permissions with their live state, the hint while one is missing, and "Продолжить" once both are granted.
Item {
    id: page
    required property QtObject model
    objectName: "onboardingPermissionsStep"

    Column {
        id: top
        x: 32
        y: 26
        width: parent.width - 64
        spacing: 0
        Text {
            objectName: "onboardingPermissionsTitle"
            text: page.model.texts.permissionsTitle
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Item { width: 1; height: 4 }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: page.model.texts.permissionsSubtitle
            color: theme.palette.textTertiary
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
        Item { width: 1; height: 18 }
        Column {
            width: parent.width
            spacing: 10
            OnboardingPermissionRow {
                objectName: "onboardingMicrophoneRow"
                width: parent.width
                icon: page.model.texts.microphoneIcon
                label: page.model.texts.microphoneLabel
                description: page.model.texts.microphoneDescription
                granted: page.model.microphoneGranted
                requestTitle: page.model.texts.permissionRequest
                grantedText: page.model.texts.permissionGranted
                onRequested: page.model.requestMicrophone()
            }
            OnboardingPermissionRow {
                objectName: "onboardingAccessibilityRow"
                width: parent.width
                icon: page.model.texts.accessibilityIcon
                label: page.model.texts.accessibilityLabel
                description: page.model.texts.accessibilityDescription
                granted: page.model.accessibilityGranted
                requestTitle: page.model.texts.permissionRequest
                grantedText: page.model.texts.permissionGranted
                onRequested: page.model.requestAccessibility()
            }
        }
    }
    Item {
        objectName: "onboardingPermissionsFooter"
        x: 32
        width: parent.width - 64
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 26
        height: continueButton.implicitHeight
        Text {
            objectName: "onboardingPermissionsHint"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: page.model.permissionsHint !== ""
            text: page.model.permissionsHint
            color: theme.palette.textTertiary
            font.family: theme.fontFamily
            font.pixelSize: 11
        }
        TavrinButton {
            id: continueButton
            objectName: "onboardingPermissionsContinue"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            title: page.model.texts.permissionsContinue
            kind: "primary"
            disabled: !page.model.permissionsContinueEnabled
            onClicked: page.model.continuePermissions()
        }
    }
}
