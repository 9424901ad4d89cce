import QtQuick
import Orvane
import "../kit"

// The box of a settings picker's popover: its rows as the model gives them (the checkmark slot, the title, the key
// caps, the hover fill) and the divider, stacked without spacing, inset 4 above and below, on the surface of the kit's
// popover frame (outline and shadow). It is its base width, or wider where a row's title and caps would not fit on
// their line: a title is never cut.
//
// API:
//   model:   a popover adapter (HotkeyPresetPopoverAdapter, RecordingModePopoverAdapter,
//            TranscriptionModelPopoverAdapter): items, width, click(index), hover(index, hovering); or null, and then
//   items:   the rows as maps (SettingsPickerData's settingsPickerRowData), with
//   itemClicked(index), itemHovered(index, hovering): the input, for the owner to forward
// Object names: <objectName>Item<i> per row, <objectName>Item<i>Title, <objectName>Item<i>Check.
PopoverFrame {
    id: popover
    property QtObject model: null
    property var items: popover.model ? popover.model.items : []
    signal itemClicked(int index)
    signal itemHovered(int index, bool hovering)

    onItemClicked: function(index) { if (popover.model) popover.model.click(index) }
    onItemHovered: function(index, hovering) { if (popover.model) popover.model.hover(index, hovering) }

    // A colour the model names: a palette token, plain white, or nothing (clear).
    function paint(name) {
        if (name === "white")
            return "white"
        return name ? theme.palette[name] : "transparent"
    }

    property real baseWidth: popover.model ? popover.model.width : 240
    // The widest row's title and caps with their insets.
    property real widestRow: 0
    function measureRows() {
        let widest = 0
        for (let i = 0; i < rows.children.length; ++i) {
            const natural = rows.children[i].naturalWidth
            if (natural !== undefined)
                widest = Math.max(widest, natural)
        }
        widestRow = widest
    }
    width: Math.max(baseWidth, widestRow)
    height: rows.implicitHeight + 8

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
                    "titleColor": "textPrimary", "fillColor": "", "medium": false, "verticalInset": 0
                })
                readonly property bool divider: row.entry.kind === "divider"
                readonly property real naturalWidth: row.divider ? 0 : 10 + 14 + 10 + title.implicitWidth
                                                                     + (caps.width > 0 ? 10 + caps.width : 0) + 10
                onNaturalWidthChanged: popover.measureRows()
                objectName: popover.objectName + "Item" + index
                width: rows.width
                height: row.divider ? 4.5 : Math.max(title.implicitHeight, caps.height) + 2 * row.entry.verticalInset
                Accessible.role: row.divider ? Accessible.Separator : Accessible.MenuItem
                Accessible.name: row.entry.title
                Accessible.checked: row.entry.active

                Rectangle {
                    visible: row.divider
                    y: 2
                    width: parent.width
                    height: 0.5
                    color: theme.palette.hairline
                }
                Rectangle {
                    visible: !row.divider
                    anchors.fill: parent
                    color: popover.paint(row.entry.fillColor)
                }
                // The checkmark slot, 14 wide, keeps its width when empty.
                Item {
                    x: 10
                    width: 14
                    height: parent.height
                    Symbol {
                        objectName: row.objectName + "Check"
                        visible: !row.divider && row.entry.active
                        anchors.centerIn: parent
                        size: 12 // 10 points bold: the drawing's grid runs round the glyph
                        name: "checkmark"
                        color: popover.paint(row.entry.checkmarkColor)
                    }
                }
                Text {
                    id: title
                    objectName: row.objectName + "Title"
                    visible: !row.divider
                    x: 10 + 14 + 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - x - 10 - (caps.width > 0 ? caps.width + 10 : 0))
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: row.entry.title
                    color: popover.paint(row.entry.titleColor)
                    font.family: theme.fontFamily
                    font.pixelSize: 13 // 12.5 points, in whole pixels
                    font.weight: row.entry.medium ? Font.Medium : Font.Normal
                }
                Row {
                    id: caps
                    objectName: row.objectName + "Caps"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Repeater {
                        model: row.divider ? [] : row.entry.keyCaps
                        Kbd {
                            required property string modelData
                            label: modelData
                            size: "sm"
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !row.divider
                    hoverEnabled: true
                    onEntered: popover.itemHovered(row.index, true)
                    onExited: popover.itemHovered(row.index, false)
                    onClicked: popover.itemClicked(row.index)
                }
            }
        }
    }
}
