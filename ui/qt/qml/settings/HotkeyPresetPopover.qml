import QtQuick
import "../kit"

// The preset chooser's box: its rows as the model gives them (checkmark, title, key caps, hover fill) and the divider.
Rectangle {
    id: popover
    property var items: []
    signal itemClicked(int index)
    signal itemHovered(int index, bool hovering)

    // A colour the model names: a palette token, plain white, or nothing (clear).
    function paint(name) {
        if (name === "white")
            return "white"
        return name ? theme.palette[name] : "transparent"
    }

    width: 240
    height: rows.implicitHeight + 8
    radius: 6
    color: theme.palette.surface
    border.width: 0.5
    border.color: theme.palette.border

    Column {
        id: rows
        y: 4
        width: parent.width
        Repeater {
            // By count: a change of hover keeps the rows (and the one under the pointer) in place.
            model: popover.items.length
            Item {
                id: row
                required property int index
                readonly property var entry: popover.items[index] !== undefined ? popover.items[index] : ({
                    "kind": "divider", "title": "", "active": false, "keyCaps": [], "checkmarkColor": "accent",
                    "titleColor": "textPrimary", "fillColor": ""
                })
                objectName: popover.objectName + "Item" + index
                width: rows.width
                height: row.entry.kind === "divider" ? 4.5 : title.implicitHeight + 12

                Rectangle {
                    visible: row.entry.kind === "divider"
                    y: 2
                    width: parent.width
                    height: 0.5
                    color: theme.palette.hairline
                }
                Rectangle {
                    visible: row.entry.kind !== "divider"
                    anchors.fill: parent
                    color: popover.paint(row.entry.fillColor)
                }
                Symbol {
                    visible: row.entry.kind !== "divider" && row.entry.active
                    x: 10 + 2
                    anchors.verticalCenter: parent.verticalCenter
                    size: 10
                    name: "checkmark"
                    color: popover.paint(row.entry.checkmarkColor)
                }
                Text {
                    id: title
                    objectName: row.objectName + "Title"
                    visible: row.entry.kind !== "divider"
                    x: 10 + 14 + 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - x - caps.width - 20)
                    elide: Text.ElideRight
                    text: row.entry.title
                    color: popover.paint(row.entry.titleColor)
                    font.family: theme.fontFamily
                    font.pixelSize: 13 // 12.5 points, in whole pixels
                }
                Row {
                    id: caps
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Repeater {
                        model: row.entry.kind === "divider" ? [] : row.entry.keyCaps
                        Kbd {
                            required property string modelData
                            label: modelData
                            size: "sm"
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: row.entry.kind !== "divider"
                    hoverEnabled: true
                    onEntered: popover.itemHovered(row.index, true)
                    onExited: popover.itemHovered(row.index, false)
                    onClicked: popover.itemClicked(row.index)
                }
            }
        }
    }
}
