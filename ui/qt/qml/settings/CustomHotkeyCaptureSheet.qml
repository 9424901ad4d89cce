import QtQuick
import "../kit"

// The capture sheet: the title, the explanation, the captured caps (or the waiting text) and the two buttons. The
// keys themselves reach the model through the application's key monitor, not through this view.
Rectangle {
    id: sheet
    property var texts: ({})
    property string explanation
    property var keyCaps: []
    property bool confirmEnabled: false
    signal cancelled()
    signal confirmed()

    width: 360
    height: column.implicitHeight + 40
    radius: 10
    color: theme.palette.surface
    border.width: 0.5
    border.color: theme.palette.border

    Column {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 14
        Text {
            objectName: sheet.objectName + "Title"
            text: sheet.texts.sheetTitle
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        Text {
            objectName: sheet.objectName + "Explanation"
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.explanation
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
        Rectangle {
            width: parent.width
            height: Math.max(54, field.implicitHeight + 24)
            radius: 8
            color: theme.palette.accentTintFaint
            Row {
                id: field
                anchors.centerIn: parent
                spacing: 6
                Text {
                    visible: sheet.keyCaps.length === 0
                    text: sheet.texts.sheetWaiting
                    color: theme.palette.textTertiary
                    font.family: theme.fontFamily
                    font.pixelSize: 13
                }
                Repeater {
                    model: sheet.keyCaps
                    Kbd {
                        required property string modelData
                        label: modelData
                        size: "md"
                    }
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            TavrinButton {
                objectName: sheet.objectName + "Cancel"
                title: sheet.texts.sheetCancel
                kind: "default"
                onClicked: sheet.cancelled()
            }
            TavrinButton {
                objectName: sheet.objectName + "Confirm"
                title: sheet.texts.sheetConfirm
                kind: "primary"
                disabled: !sheet.confirmEnabled
                onClicked: sheet.confirmed()
            }
        }
    }
}
