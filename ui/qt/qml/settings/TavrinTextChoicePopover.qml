import QtQuick
import Orvane
import "../kit"

// The text choice menu's popover: one row per option in list order, a checkmark slot (14 wide) before each title, the
// current option's mark shown; a disabled row is faded and ignores clicks. 240 wide, 4 above and below, on surface.
//
// API:
//   rows:            the menu's rows (title, checked, enabled)
//   rowClicked(int): an enabled row was clicked
// Object names: <objectName>Row<i>, <objectName>Row<i>Title, <objectName>Row<i>Check.
PopoverFrame {
    id: popover
    property var rows: []
    signal rowClicked(int index)

    width: 240
    height: column.height + 8
    radius: 6

    Column {
        id: column
        y: 4
        width: parent.width
        Repeater {
            model: popover.rows.length
            Item {
                id: row
                required property int index
                readonly property var entry: popover.rows[index] !== undefined ? popover.rows[index] : ({
                    "title": "", "checked": false, "enabled": false
                })
                objectName: popover.objectName + "Row" + index
                width: column.width
                height: title.height + 16
                opacity: entry.enabled ? 1 : 0.45

                Symbol {
                    objectName: row.objectName + "Check"
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    size: 12
                    name: "checkmark"
                    color: theme.palette.textPrimary
                    opacity: row.entry.checked ? 1 : 0
                }
                Text {
                    id: title
                    objectName: row.objectName + "Title"
                    x: 10 + 14 + 8
                    y: 8
                    width: row.width - x - 10
                    text: row.entry.title
                    color: theme.palette.textPrimary
                    font.family: theme.fontFamily
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: row.entry.enabled
                    onClicked: popover.rowClicked(row.index)
                }
            }
        }
    }
}
