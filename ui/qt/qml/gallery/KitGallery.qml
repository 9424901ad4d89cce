import QtQuick
import "../kit"

// Every control of the design kit in its states, for the snapshots and the kit's tests. Each control carries an
// object name that says which one and in what state.
Rectangle {
    id: gallery
    required property QtObject model
    objectName: "kitGallery"
    color: theme.palette.windowBackground

    Column {
        x: 16
        y: 16
        spacing: 14

        Row {
            spacing: 10
            TavrinButton { objectName: "kitButtonPrimary"; title: "Продолжить"; kind: "primary" }
            TavrinButton { objectName: "kitButtonDefault"; title: "Отмена"; kind: "default" }
            TavrinButton { objectName: "kitButtonSubtle"; title: "Позже"; kind: "subtle" }
            TavrinButton { objectName: "kitButtonDestructive"; title: "Удалить"; kind: "destructive" }
        }
        Row {
            spacing: 10
            TavrinButton { objectName: "kitButtonPrimaryHovered"; title: "Продолжить"; kind: "primary"; showHovered: true }
            TavrinButton { objectName: "kitButtonDefaultHovered"; title: "Отмена"; kind: "default"; showHovered: true }
            TavrinButton { objectName: "kitButtonSubtleHovered"; title: "Позже"; kind: "subtle"; showHovered: true }
            TavrinButton {
                objectName: "kitButtonDestructiveHovered"; title: "Удалить"; kind: "destructive"; showHovered: true
            }
        }
        Row {
            spacing: 10
            TavrinButton { objectName: "kitButtonPrimaryDisabled"; title: "Продолжить"; kind: "primary"; disabled: true }
            TavrinButton { objectName: "kitButtonDefaultDisabled"; title: "Отмена"; kind: "default"; disabled: true }
        }
        Row {
            spacing: 14
            TavrinToggleSwitch { objectName: "kitToggleOn"; checked: true; accessibilityLabel: "Звуки" }
            TavrinToggleSwitch { objectName: "kitToggleOff"; checked: false; accessibilityLabel: "Звуки" }
            TavrinToggleSwitch {
                objectName: "kitToggleOnDisabled"; checked: true; disabled: true; accessibilityLabel: "Звуки"
            }
            TavrinToggleSwitch {
                objectName: "kitToggleOffDisabled"; checked: false; disabled: true; accessibilityLabel: "Звуки"
            }
        }
        Row {
            spacing: 10
            Kbd { objectName: "kitKbdSmall"; label: "⌘"; size: "sm"; anchors.verticalCenter: parent.verticalCenter }
            Kbd { objectName: "kitKbdMedium"; label: "⌥"; size: "md"; anchors.verticalCenter: parent.verticalCenter }
            Kbd { objectName: "kitKbdLarge"; label: "Fn"; size: "lg"; anchors.verticalCenter: parent.verticalCenter }
            Kbd {
                objectName: "kitKbdLong"; label: "Правый ⌘"; size: "md"; anchors.verticalCenter: parent.verticalCenter
            }
            SoonTag { objectName: "kitSoonTag"; anchors.verticalCenter: parent.verticalCenter }
            TextLinkButton {
                objectName: "kitTextLink"; text: "Подробнее"; anchors.verticalCenter: parent.verticalCenter
            }
            TextLinkButton {
                objectName: "kitTextLinkHovered"; text: "Подробнее"; showHovered: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            spacing: 8
            TavrinIconCopyButton { objectName: "kitCopyButton"; text: "support@example.com"; help: "Скопировать адрес" }
            TavrinIconCopyButton {
                objectName: "kitCopyButtonHovered"; text: "support@example.com"; help: "Скопировать адрес"
                showHovered: true
            }
            TavrinIconCopyButton { objectName: "kitCopyButtonCopied"; text: "support@example.com"; help: "Скопировать" }
            TavrinIconActionButton { objectName: "kitIconAction"; systemName: "trash"; help: "Удалить" }
            TavrinIconActionButton {
                objectName: "kitIconActionHovered"; systemName: "arrow.uturn.backward"; help: "Вернуть"
                showHovered: true
            }
            TavrinIconActionButton {
                objectName: "kitIconActionDestructiveHovered"; systemName: "trash"; help: "Удалить"
                tone: "destructive"; showHovered: true
            }
            TavrinIconActionButton {
                objectName: "kitIconActionTitled"; systemName: "doc.on.doc"; help: "Скопировать"
                title: "Скопировать"
            }
        }
        Row {
            spacing: 24
            StepDots { objectName: "kitStepDots"; total: 4; current: 1; anchors.verticalCenter: parent.verticalCenter }
            StepDots {
                objectName: "kitStepDotsOutOfRange"; total: 3; current: 5
                anchors.verticalCenter: parent.verticalCenter
            }
            StepDots { objectName: "kitStepDotsEmpty"; total: 0; current: 0 }
            TavrinMarkGlyph { objectName: "kitMark"; size: 40 }
        }
    }
}
