import QtQuick
import "../kit"

// The microphone popover over a MicrophonePickerAdapter: the automatic row, a separator, the device rows or the line
// saying there are none. It asks the model to read the devices again each time it comes on screen.
PopoverFrame {
    id: popover
    property var picker: null
    readonly property var items: picker ? picker.items : []

    width: 330
    height: rows.implicitHeight + 8
    radius: 6

    onVisibleChanged: if (visible && picker) picker.appeared()
    Component.onCompleted: if (visible && picker) picker.appeared()

    Column {
        id: rows
        y: 4
        width: parent.width
        Repeater {
            // By count: a change of hover keeps the rows (and the one under the pointer) in place.
            model: popover.items.length
            Item {
                id: slot
                required property int index
                readonly property var entry: popover.items[index] !== undefined ? popover.items[index]
                                                                                  : ({ "kind": "separator" })
                objectName: popover.objectName + "Item" + index
                width: rows.width
                height: entry.kind === "separator" ? 6.5
                      : entry.kind === "empty" ? emptyLine.implicitHeight + 12
                      : line.implicitHeight

                Rectangle {
                    visible: slot.entry.kind === "separator"
                    x: 10
                    y: 3
                    width: parent.width - 20
                    height: 0.5
                    color: theme.palette.border
                }
                Text {
                    id: emptyLine
                    objectName: slot.objectName + "Text"
                    visible: slot.entry.kind === "empty"
                    x: 10
                    y: 6
                    width: parent.width - 20
                    text: slot.entry.kind === "empty" ? slot.entry.label : ""
                    color: theme.palette.textTertiary
                    font.family: theme.fontFamily
                    font.pixelSize: 13 // 12.5 points, in whole pixels
                }
                MicrophoneDeviceRow {
                    id: line
                    objectName: slot.objectName + "Row"
                    visible: slot.entry.kind === "automatic" || slot.entry.kind === "device"
                    width: parent.width
                    entry: slot.entry
                    onClicked: popover.picker.clickItem(slot.index)
                    onHovered: function(hovering) { popover.picker.hoverItem(slot.index, hovering) }
                }
            }
        }
    }
}
