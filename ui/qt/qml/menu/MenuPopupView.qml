import QtQuick

// A menu's rows as its model lists them: titles with their shortcuts, separators, the arrow of a submenu, disabled
// rows dimmed and the highlighted row in the accent colour. Hovering and clicking a row go back to the model.
// Assistive technology reads a menu of menu items by their titles, and follows the highlighted row as the focus.
Rectangle {
    id: menu
    required property var model
    objectName: "menuPopup"
    Accessible.role: Accessible.PopupMenu
    Accessible.name: menu.model.name
    implicitWidth: Math.max(rows.implicitWidth, 120) + 2
    implicitHeight: rows.implicitHeight + 10
    color: theme.surface
    border.color: theme.border

    Column {
        id: rows
        x: 1
        y: 5

        Repeater {
            model: menu.model.rows

            delegate: Item {
                id: row
                required property var modelData
                required property int index
                readonly property bool lit: index === menu.model.highlighted
                // What a test (and the host's on-screen lookup) reads of the row.
                readonly property string rowTitle: modelData.title
                readonly property bool rowEnabled: modelData.enabled
                objectName: modelData.separator ? "menuSeparator" : "menuRow"
                // The keyboard's highlight is the focus inside the menu.
                focus: lit
                Accessible.role: modelData.separator ? Accessible.Separator : Accessible.MenuItem
                Accessible.name: modelData.separator ? "" : modelData.title
                Accessible.focusable: !modelData.separator
                Accessible.onPressAction: menu.model.choose(row.index)
                // A positioner leaves out an item of no width: a separator keeps one.
                implicitWidth: modelData.separator ? 1 : title.implicitWidth + shortcut.implicitWidth + 72
                implicitHeight: modelData.separator ? 9 : 26

                Rectangle {
                    visible: row.lit
                    width: menu.width - 2
                    height: row.height
                    color: theme.accent
                }
                Rectangle {
                    visible: row.modelData.separator
                    x: 10
                    y: 4
                    width: menu.width - 22
                    height: 1
                    color: theme.border
                }
                Text {
                    id: title
                    visible: !row.modelData.separator
                    x: 22
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.title
                    font.family: theme.fontFamily
                    font.pixelSize: 13
                    color: row.lit ? "white" : (row.modelData.enabled ? theme.textPrimary : theme.textSecondary)
                }
                Text {
                    id: shortcut
                    visible: !row.modelData.separator
                    x: menu.width - 2 - width - 14
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.submenu ? "›" : row.modelData.shortcut
                    font.family: theme.fontFamily
                    font.pixelSize: 12
                    color: row.lit ? "white" : theme.textSecondary
                }
                MouseArea {
                    width: menu.width - 2
                    height: row.height
                    hoverEnabled: true
                    onEntered: menu.model.hover(row.index)
                    onClicked: menu.model.choose(row.index)
                }
            }
        }
    }
}
