import QtQuick
import "../kit"

// The custom hotkey capture sheet, 360 wide: the title, the explanation (wrapping), the capture field with the
// captured caps (or "Ждём нажатия…") and the two buttons at the trailing edge. The keys themselves reach the model
// through the application's key monitor, which the model installs when the sheet appears, not through this view.
//
// API:
//   texts:          sheetTitle, sheetWaiting, sheetCancel, sheetConfirm
//   explanation:    the current explanation
//   keyCaps:        the captured caps' labels (empty while waiting)
//   confirmEnabled: whether "Установить" is enabled
//   cancelled(), confirmed(): the buttons
// Bound to a CustomHotkeyCaptureSheetAdapter `m`: texts: m.texts, explanation: m.explanation, keyCaps: m.keyCaps,
// confirmEnabled: m.confirmEnabled, onCancelled: m.cancel(), onConfirmed: m.confirm(); the page calls m.appeared()
// once the sheet is on screen. Object names: <objectName>Title, <objectName>Explanation, <objectName>Field,
// <objectName>Waiting, <objectName>Cap<i>, <objectName>Cancel, <objectName>Confirm.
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
            color: theme.palette.textTertiary
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
        // The field, 4 more below the explanation.
        Item {
            width: parent.width
            height: field.height + 4
            Rectangle {
                id: field
                objectName: sheet.objectName + "Field"
                y: 4
                width: parent.width
                height: Math.max(54, fieldContent.implicitHeight + 24)
                radius: 8
                color: theme.palette.accentTintFaint
                clip: true
                Row {
                    id: fieldContent
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        objectName: sheet.objectName + "Waiting"
                        visible: sheet.keyCaps.length === 0
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.texts.sheetWaiting
                        color: theme.palette.textDisabled
                        font.family: theme.fontFamily
                        font.pixelSize: 12
                    }
                    Repeater {
                        model: sheet.keyCaps
                        Kbd {
                            required property string modelData
                            required property int index
                            objectName: sheet.objectName + "Cap" + index
                            anchors.verticalCenter: parent.verticalCenter
                            label: modelData
                            size: "md"
                        }
                    }
                }
            }
        }
        // The buttons, 4 more below the field, at the trailing edge.
        Item {
            width: parent.width
            height: buttons.height + 4
            Row {
                id: buttons
                y: 4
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
}
