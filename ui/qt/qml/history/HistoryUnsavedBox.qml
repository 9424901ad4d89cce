import QtQuick
import "../kit"

// The results held only in memory ("history-volatile-results"): title, explanation, one row per result with its copy
// and export buttons ("history-volatile-result-<ID>"), and "Повторить сохранение" while one is not being saved.
//
// API: page. Object names: history-volatile-results, historyUnsavedTitle, historyUnsavedRetry,
// history-volatile-result-<ID> (Text, Copy, Export).
Item {
    id: box
    required property QtObject page
    width: parent ? parent.width : 0
    height: card.height + 6

    Rectangle {
        id: card
        objectName: "history-volatile-results"
        x: 16
        width: box.width - 32
        height: column.height + 24
        radius: 10
        color: theme.palette.surface

        Column {
            id: column
            x: 12
            y: 12
            width: card.width - 24
            spacing: 10
            Text {
                objectName: "historyUnsavedTitle"
                text: box.page.texts.unsavedTitle
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                width: column.width
                text: box.page.texts.unsavedExplanation
                color: theme.palette.textSecondary
                wrapMode: Text.Wrap
                font.family: theme.fontFamily
                font.pixelSize: 12
            }
            Repeater {
                model: box.page.unsavedRows
                delegate: Item {
                    id: result
                    required property var modelData
                    objectName: "history-volatile-result-" + modelData.id
                    width: column.width
                    height: Math.max(label.height, buttons.height)
                    Text {
                        id: label
                        objectName: result.objectName + "Text"
                        anchors.verticalCenter: parent.verticalCenter
                        width: result.width - buttons.width - 12
                        text: result.modelData.text
                        color: theme.palette.textPrimary
                        // The whole line is read: it wraps beside the buttons rather than losing its state.
                        wrapMode: Text.Wrap
                        font.family: theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Medium
                    }
                    Row {
                        id: buttons
                        anchors.right: parent.right
                        spacing: 8
                        TavrinButton {
                            objectName: result.objectName + "Copy"
                            title: box.page.texts.copyUnsaved
                            onClicked: box.page.copyUnsaved(result.modelData.id)
                        }
                        TavrinButton {
                            objectName: result.objectName + "Export"
                            title: box.page.texts.exportUnsaved
                            onClicked: box.page.exportUnsaved(result.modelData.id)
                        }
                    }
                }
            }
            TavrinButton {
                objectName: "historyUnsavedRetry"
                visible: box.page.showsRetrySaves
                title: box.page.texts.retrySaves
                onClicked: box.page.retrySaves()
            }
        }
    }
}
