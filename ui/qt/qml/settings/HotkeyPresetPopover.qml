import QtQuick
import "../kit"

// The preset chooser's box: its rows as the model gives them (checkmark, title, key caps, hover fill) and the divider.
Rectangle {
    id: popover
    property var items: []
    signal itemClicked(int index)
    signal itemHovered(int index, bool hovering)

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
            model: popover.items
            Item {
                id: row
                required property var modelData
                required property int index
                objectName: popover.objectName + "Item" + index
                width: rows.width
                height: modelData.kind === "divider" ? 4.5 : title.implicitHeight + 12

                Rectangle {
                    visible: row.modelData.kind === "divider"
                    y: 2
                    width: parent.width
                    height: 0.5
                    color: theme.palette.hairline
                }
                Rectangle {
                    visible: row.modelData.kind !== "divider"
                    anchors.fill: parent
                    color: row.modelData.fillColor !== "" ? theme.palette[row.modelData.fillColor] : "transparent"
                }
                Symbol {
                    visible: row.modelData.kind !== "divider" && row.modelData.active
                    x: 10 + 2
                    anchors.verticalCenter: parent.verticalCenter
                    size: 10
                    name: "checkmark"
                    color: row.modelData.checkmarkColor === "white" ? "white"
                                                                    : theme.palette[row.modelData.checkmarkColor]
                }
                Text {
                    id: title
                    objectName: row.objectName + "Title"
                    visible: row.modelData.kind !== "divider"
                    x: 10 + 14 + 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - x - caps.width - 20)
                    elide: Text.ElideRight
                    text: row.modelData.title
                    color: row.modelData.titleColor === "white" ? "white" : theme.palette[row.modelData.titleColor]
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
                        model: row.modelData.kind === "divider" ? [] : row.modelData.keyCaps
                        Kbd {
                            required property string modelData
                            label: modelData
                            size: "sm"
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: row.modelData.kind !== "divider"
                    hoverEnabled: true
                    onEntered: popover.itemHovered(row.index, true)
                    onExited: popover.itemHovered(row.index, false)
                    onClicked: popover.itemClicked(row.index)
                }
            }
        }
    }
}
