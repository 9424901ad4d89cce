import QtQuick
import "../kit"

// An open drop-down menu: its items top to bottom on the popover background, a divider as a hairline, a disabled item
// faded and inert, a destructive one in the danger colour. Which menu is open, and what a choice does, is the model's.
//
// API:
//   items:  {title, enabled, destructive, divider} in order
//   chosen(index): an enabled item was clicked
// Object names: <objectName>Item<i> (with <objectName>Item<i>Title).
PopoverFrame {
    id: menu
    property var items: []
    signal chosen(int index)

    // 240 wide, wider where an item's title would not fit on its line: a title is never cut.
    property real widestTitle: 0
    function measureTitles() {
        let widest = 0
        for (let i = 0; i < list.children.length; ++i) {
            const natural = list.children[i].titleWidth
            if (natural !== undefined)
                widest = Math.max(widest, natural)
        }
        widestTitle = widest
    }
    width: Math.max(240, widestTitle + 10 + 20)
    height: list.height + 10
    fillToken: "popoverBackground"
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
                readonly property real titleWidth: entry.modelData.divider ? 0 : title.implicitWidth
                onTitleWidthChanged: menu.measureTitles()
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
