import QtQuick
import Orvane
import "../kit"

// The Account page ("Аккаунт"): the account card (the anonymous row or the e-mail row, wide or narrow as the address
// fits; no card without a row), the browser entry's message, the sections "Диагностика", "Помощь" and "Обновления",
// and the line about where the history is kept. Over it, the sign-out confirmation and the e-mail code sheet while
// they are up.
//
// API:
//   model: a SettingsAccountPageAdapter
// Object names: settingsAccountPage, settingsAccountPageFrame (and its parts), settingsAccountCard,
// settingsAccountAnonymousTitle, settingsAccountSignIn, settingsAccountEmailRow (its layout in `wide`),
// settingsAccountEmailCaption, settingsAccountEmail, settingsAccountSwitch, settingsAccountSignOut,
// settingsAccountEntryMessage, settingsAccountReportRow, settingsAccountReportButton, settingsAccountReportProgress,
// settingsAccountQuestionsRow, settingsAccountOpen, settingsAccountSupportRow, settingsAccountWrite,
// settings-account-version, settings-account-check-for-updates, settingsAccountFooter, settingsAccountAlertScrim,
// settingsAccountAlert (Title, Cancel, Confirm), settingsAccountSheetScrim, settingsAccountSheetSlot.
Item {
    id: page
    required property QtObject model
    objectName: "settingsAccountPage"

    component Divider: Rectangle {
        x: 16
        width: parent ? parent.width - 16 : 0
        height: 0.5
        color: theme.palette.divider
    }
    // A plain text button of the card (12 medium); faded and inert while disabled.
    component CardButton: Text {
        id: cardButton
        property bool enabled: true
        property string tone: "controlAccent"
        signal clicked()
        color: theme.palette[tone]
        opacity: enabled ? 1 : 0.45
        font.family: theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Medium
        Accessible.role: Accessible.Button
        Accessible.name: text
        MouseArea {
            anchors.fill: parent
            enabled: cardButton.enabled
            onClicked: cardButton.clicked()
        }
    }

    SettingsPage {
        objectName: "settingsAccountPageFrame"
        anchors.fill: parent
        title: page.model.texts.title
        spacing: 18

        // The account card.
        Rectangle {
            id: card
            objectName: "settingsAccountCard"
            width: parent ? parent.width : 0
            visible: page.model.rowKind !== "none"
            height: visible ? cardContent.height + 36 : 0
            radius: 13
            color: theme.palette.cardBackground
            border.width: 0.5
            border.color: theme.palette.border

            Item {
                id: cardContent
                x: 22
                y: 18
                width: card.width - 44
                height: page.model.rowKind === "email" ? emailRow.height : anonymousRow.height

                Item {
                    id: anonymousRow
                    visible: page.model.rowKind === "anonymous"
                    width: parent.width
                    height: Math.max(anonymousTitle.implicitHeight, signIn.implicitHeight)
                    Text {
                        id: anonymousTitle
                        objectName: "settingsAccountAnonymousTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.model.texts.anonymousTitle
                        color: theme.palette.textPrimary
                        font.family: theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    CardButton {
                        id: signIn
                        objectName: "settingsAccountSignIn"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.model.showsSignIn
                        enabled: page.model.signInEnabled
                        text: page.model.texts.signInTitle
                        onClicked: page.model.signIn()
                    }
                }

                Item {
                    id: emailRow
                    objectName: "settingsAccountEmailRow"
                    visible: page.model.rowKind === "email"
                    readonly property bool wide: page.model.emailRowFitsWide(width, emailAddress.implicitWidth,
                                                                             emailActions.implicitWidth)
                    width: parent.width
                    height: wide ? Math.max(emailLabel.height, emailActions.height)
                                 : emailLabel.height + 12 + (emailActions.visible ? emailActions.height : 0)

                    Column {
                        id: emailLabel
                        width: emailRow.wide ? emailAddress.implicitWidth : emailRow.width
                        anchors.verticalCenter: emailRow.wide ? parent.verticalCenter : undefined
                        spacing: 4
                        Text {
                            objectName: "settingsAccountEmailCaption"
                            text: page.model.texts.emailCaption
                            color: theme.palette.sidebarText
                            font.family: theme.fontFamily
                            font.pixelSize: 11
                        }
                        TextEdit {
                            id: emailAddress
                            objectName: "settingsAccountEmail"
                            width: parent.width
                            text: page.model.email
                            readOnly: true
                            selectByMouse: true
                            wrapMode: emailRow.wide ? TextEdit.NoWrap : TextEdit.WrapAnywhere
                            color: theme.palette.textPrimary
                            font.family: theme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                        }
                    }
                    Row {
                        id: emailActions
                        visible: page.model.showsEmailActions
                        spacing: 16
                        x: emailRow.wide ? emailRow.width - width : 0
                        y: emailRow.wide ? (emailRow.height - height) / 2 : emailLabel.height + 12
                        CardButton {
                            objectName: "settingsAccountSwitch"
                            text: page.model.texts.switchAccountTitle
                            enabled: page.model.switchAccountEnabled
                            onClicked: page.model.switchAccount()
                        }
                        CardButton {
                            objectName: "settingsAccountSignOut"
                            text: page.model.texts.signOutTitle
                            tone: "sidebarText"
                            enabled: page.model.signOutEnabled
                            onClicked: page.model.requestSignOut()
                        }
                    }
                }
            }
        }

        Text {
            objectName: "settingsAccountEntryMessage"
            width: parent ? parent.width : 0
            visible: text.length > 0
            text: page.model.entryMessage
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }

        SettingsSection {
            objectName: "settingsAccountDiagnosticsSection"
            title: page.model.texts.diagnosticsSection
            SettingsRow {
                objectName: "settingsAccountReportRow"
                label: page.model.texts.reportLabel
                description: page.model.reportDescription
                Item {
                    implicitWidth: page.model.preparingReport ? progress.width : reportButton.implicitWidth
                    implicitHeight: reportButton.implicitHeight
                    TavrinButton {
                        id: reportButton
                        objectName: "settingsAccountReportButton"
                        visible: !page.model.preparingReport
                        title: page.model.texts.reportButton
                        kind: "default"
                        onClicked: page.model.startReport()
                    }
                    // A small indeterminate progress indicator in place of the button.
                    Item {
                        id: progress
                        objectName: "settingsAccountReportProgress"
                        visible: page.model.preparingReport
                        width: 16
                        height: 16
                        anchors.verticalCenter: parent.verticalCenter
                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            color: "transparent"
                            border.width: 2
                            border.color: theme.palette.textTertiary
                        }
                        Rectangle {
                            width: 5
                            height: 5
                            radius: 2.5
                            color: theme.palette.textSecondary
                        }
                        RotationAnimator on rotation {
                            running: progress.visible
                            from: 0
                            to: 360
                            duration: 900
                            loops: Animation.Infinite
                        }
                    }
                }
            }
        }

        SettingsSection {
            objectName: "settingsAccountHelpSection"
            title: page.model.texts.helpSection
            SettingsRow {
                objectName: "settingsAccountQuestionsRow"
                label: page.model.texts.questionsLabel
                TavrinButton {
                    objectName: "settingsAccountOpen"
                    title: page.model.texts.openTitle
                    kind: "default"
                    onClicked: page.model.openSupportPage()
                }
            }
            Divider {}
            SettingsRow {
                objectName: "settingsAccountSupportRow"
                label: page.model.texts.supportLabel
                TavrinButton {
                    objectName: "settingsAccountWrite"
                    title: page.model.texts.writeTitle
                    kind: "default"
                    onClicked: page.model.writeToSupport()
                }
            }
        }

        SettingsSection {
            objectName: "settingsAccountUpdatesSection"
            title: page.model.texts.updatesSection
            SettingsRow {
                objectName: page.model.texts.versionIdentifier
                label: page.model.versionLabel
                description: page.model.texts.versionDescription
                Accessible.role: Accessible.Grouping
                TavrinButton {
                    objectName: page.model.texts.checkForUpdatesIdentifier
                    title: page.model.texts.checkForUpdatesTitle
                    kind: "default"
                    disabled: !page.model.checkForUpdatesEnabled
                    onClicked: page.model.checkForUpdates()
                }
            }
        }

        Text {
            objectName: "settingsAccountFooter"
            text: page.model.texts.footer
            color: theme.palette.captionText
            font.family: theme.fontFamily
            font.pixelSize: 11
        }
    }

    // The sign-out confirmation: a title and two buttons, no message.
    Rectangle {
        objectName: "settingsAccountAlertScrim"
        anchors.fill: parent
        visible: page.model.alertPresented
        color: Qt.rgba(0, 0, 0, 0.25)
        MouseArea { anchors.fill: parent }
        Rectangle {
            objectName: "settingsAccountAlert"
            anchors.centerIn: parent
            width: 260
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
                spacing: 14
                Text {
                    objectName: "settingsAccountAlertTitle"
                    width: parent.width
                    text: page.model.texts.alertTitle
                    color: theme.palette.textPrimary
                    font.family: theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    TavrinButton {
                        objectName: "settingsAccountAlertCancel"
                        title: page.model.texts.alertCancel
                        kind: "default"
                        onClicked: page.model.cancelSignOut()
                    }
                    TavrinButton {
                        objectName: "settingsAccountAlertConfirm"
                        title: page.model.texts.alertConfirm
                        kind: "primary"
                        onClicked: page.model.confirmSignOut()
                    }
                }
            }
        }
    }

    // The e-mail code sheet, drawn by its own view inside the slot.
    Rectangle {
        objectName: "settingsAccountSheetScrim"
        anchors.fill: parent
        visible: page.model.emailSheetShown
        color: Qt.rgba(0, 0, 0, 0.25)
        MouseArea { anchors.fill: parent }
        Item {
            id: sheetSlot
            objectName: "settingsAccountSheetSlot"
            anchors.centerIn: parent
            Component.onCompleted: page.model.setEmailSheetSlot(sheetSlot)
        }
    }
}
