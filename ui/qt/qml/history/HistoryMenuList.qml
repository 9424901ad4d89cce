import QtQuick

// An open drop-down menu: its items top to bottom on the popover background, a divider as a hairline, a disabled item
// faded and inert, a destructive one in the danger colour. Which menu is open, and what a choice does, is the model's.
//
// API:
//   items:  {title, enabled, destructive, divider} in order
//   chosen(index): an enabled item was clicked
// Object names: <objectName>Item<i> (with <objectName>Item<i>Title).
Rectangle {
    id: menu
    property var items: []
    signal chosen(int index)

    width: 240
    height: list.height + 10
    radius: 8
    color: theme.palette.popoverBackground
    border.width: 0.5
    border.color: theme.palette.controlBorder
    z: 100

    Column {
        id: list
        x: 5
        y: 5
        width: menu.width - 10
        Repeater {
            model: menu.items
            delegate: Item {
                id: entry
                required property var modelData
                required property int index
                objectName: menu.objectName + "Item" + index
                width: list.width
                height: modelData.divider ? 9 : 24

                Rectangle {
                    visible: entry.modelData.divider
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    width: parent.width - 12
                    height: 1
                    color: theme.palette.hairline
                }
                Rectangle {
                    visible: !entry.modelData.divider && area.containsMouse && entry.modelData.enabled
                    anchors.fill: parent
                    radius: 5
                    color: theme.palette.hoverFill
                }
                Text {
                    id: title
                    objectName: menu.objectName + "Item" + entry.index + "Title"
                    visible: !entry.modelData.divider
                    x: 10
                    width: parent.width - 20
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData.title
                    color: entry.modelData.destructive ? theme.palette.danger : theme.palette.textPrimary
                    opacity: entry.modelData.enabled ? 1 : 0.45
                    font.family: theme.fontFamily
                    font.pixelSize: 13
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: !entry.modelData.divider && entry.modelData.enabled
                    onClicked: menu.chosen(entry.index)
                }
            }
        }
    }
}
