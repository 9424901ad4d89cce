import QtQuick
import "../kit"

// The first-run onboarding window's content: the current page over a bottom bar with the back button (or its
// placeholder) and the step dots. Which page, the dots and the back button's state come from the model.
TavrinWindowFrame {
    id: onboarding
    required property QtObject model
    objectName: "onboarding"
    title: model.texts.windowTitle
    showDot: true
    titlebarStyle: "standard"
    surfaceToken: "surface"
    // Each time the window comes on screen (again), the model hears of it.
    readonly property bool onScreen: Window.window !== null && Window.window.visible
    onOnScreenChanged: if (onScreen) model.appeared()

    Item {
        anchors.fill: parent

        Item {
            id: content
            objectName: "onboardingContent"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: bottomBar.top

            // Only the current page exists: a page is made when the user reaches it and goes when they leave it,
            // so the window on screen holds one page's items, not all five. Each page comes from its file, compiled
            // when the user first reaches it rather than with the window.
            Loader {
                anchors.fill: parent
                active: onboarding.model.step === "welcome"
                Component.onCompleted: setSource("OnboardingWelcomeStep.qml", { model: onboarding.model })
            }
            Loader {
                anchors.fill: parent
                active: onboarding.model.step === "privacy"
                Component.onCompleted: setSource("OnboardingPrivacyStep.qml", { model: onboarding.model })
            }
            // The sign-in page is empty: signing in happens outside the onboarding.
            Item {
                objectName: "onboardingSignInStep"
                anchors.fill: parent
                visible: onboarding.model.step === "signIn"
            }
            Loader {
                anchors.fill: parent
                active: onboarding.model.step === "permissions"
                Component.onCompleted: setSource("OnboardingPermissionsStep.qml", { model: onboarding.model })
            }
            Loader {
                anchors.fill: parent
                active: onboarding.model.step === "hotkey"
                Component.onCompleted: setSource("OnboardingHotkeyStep.qml", { model: onboarding.model })
            }
        }

        Item {
            id: bottomBar
            objectName: "onboardingBottomBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            anchors.bottomMargin: 16
            height: 24

            Item {
                id: back
                objectName: "onboardingBack"
                width: 84
                height: 24
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                visible: onboarding.model.showsBack
                opacity: onboarding.model.backEnabled ? 1 : 0.45
                Row {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 11
                        name: onboarding.model.texts.backSymbol
                        color: theme.palette.textSecondary
                    }
                    Text {
                        objectName: "onboardingBackLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: onboarding.model.texts.back
                        color: theme.palette.textSecondary
                        font.family: theme.fontFamily
                        font.pixelSize: 12 // 11.5 points, in whole pixels
                        font.weight: Font.Medium
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: onboarding.model.backEnabled
                    onClicked: onboarding.model.goBack()
                }
            }
            StepDots {
                objectName: "onboardingDots"
                anchors.centerIn: parent
                total: onboarding.model.dotsTotal
                current: onboarding.model.dotsCurrent
            }
        }
    }
}
