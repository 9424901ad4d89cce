import QtQuick
import "../kit"

// The e-mail code sheet: the title, the line under it, the stage's field and button (the e-mail and "Получить код",
// or the code, the switch warning and "Подтвердить"; nothing once verified), the progress indicator while busy, the
// error with its "Запросить новый код", and "Закрыть". Every text and state comes from the model.
Rectangle {
    id: sheet
    required property QtObject model
    objectName: "accountEmailSheet"

    width: 430
    height: column.implicitHeight + 56
    color: theme.palette.canvas

    Column {
        id: column
        x: 28
        y: 28
        width: parent.width - 56
        spacing: 18

        Text {
            objectName: "accountEmailSheetTitle"
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.model.title
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "accountEmailSheetSubtitle"
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.model.subtitle
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 13
        }

        AccountEmailField {
            objectName: sheet.model.texts.emailFieldIdentifier
            visible: sheet.model.stage === "email"
            width: parent.width
            text: sheet.model.email
            placeholder: sheet.model.texts.emailPlaceholder
            onEdited: text => sheet.model.setEmail(text)
        }
        TavrinButton {
            objectName: "accountEmailSheetSendCode"
            visible: sheet.model.stage === "email"
            title: sheet.model.texts.sendCode
            kind: "primary"
            disabled: !sheet.model.sendCodeEnabled
            onClicked: sheet.model.sendCode()
        }

        AccountEmailField {
            objectName: sheet.model.texts.codeFieldIdentifier
            visible: sheet.model.stage === "code"
            width: parent.width
            text: sheet.model.code
            placeholder: sheet.model.texts.codePlaceholder
            onEdited: text => sheet.model.setCode(text)
        }
        Text {
            objectName: "accountEmailSheetSwitchWarning"
            visible: sheet.model.stage === "code" && sheet.model.showsSwitchWarning
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.model.texts.switchWarning
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
        TavrinButton {
            objectName: "accountEmailSheetConfirm"
            visible: sheet.model.stage === "code"
            title: sheet.model.texts.confirm
            kind: "primary"
            disabled: !sheet.model.confirmEnabled
            onClicked: sheet.model.submit()
        }

        // The small progress indicator: an accent arc that turns while the service works.
        Item {
            objectName: "accountEmailSheetProgress"
            visible: sheet.model.busy
            width: 16
            height: 16
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 2
                border.color: theme.palette.border
            }
            Rectangle {
                id: arc
                width: 6
                height: 6
                radius: 3
                x: 5
                y: 0
                color: theme.palette.accent
            }
            RotationAnimation on rotation {
                running: sheet.model.busy && sheet.visible
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
            }
        }

        Column {
            objectName: "accountEmailSheetError"
            visible: sheet.model.hasError
            width: parent.width
            spacing: 10
            Text {
                objectName: "accountEmailSheetErrorMessage"
                width: parent.width
                wrapMode: Text.WordWrap
                text: sheet.model.errorMessage
                color: theme.palette.textSecondary
                font.family: theme.fontFamily
                font.pixelSize: 12
            }
            TavrinButton {
                objectName: "accountEmailSheetNewCode"
                visible: sheet.model.showsRequestNewCode
                title: sheet.model.texts.newCode
                kind: "default"
                onClicked: sheet.model.requestNewCode()
            }
        }

        TavrinButton {
            objectName: "accountEmailSheetClose"
            title: sheet.model.texts.close
            kind: "default"
            onClicked: sheet.model.close()
        }
    }
}
