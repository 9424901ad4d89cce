import QtQuick
import "../kit"

// One storage drop-down of the history page: its label (11.5 semibold) with a chevron, faded and inert while the
// model disables it, and its items below it while open.
//
// API: page (the page's model), index (0 texts, 1 audio, 2 archive cap), overlay (the item the open list is drawn in,
// above the section's card, which clips its rows).
// Object names: <objectName>Label, <objectName>List (the open menu).
Item {
    id: control
    required property QtObject page
    required property int index
    property Item overlay: null
    readonly property var menu: page.policyMenus[index]
    readonly property bool open: page.openPolicyMenu === index

    implicitWidth: label.implicitWidth + 6 + chevron.width + 16
    implicitHeight: 24
    width: implicitWidth
    height: implicitHeight
    opacity: menu.enabled ? 1 : 0.45
    Accessible.role: Accessible.ComboBox
    Accessible.name: menu.label
    Accessible.description: menu.identifier

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: theme.palette.controlBackground
        border.width: 0.5
        border.color: theme.palette.controlBorder
    }
    Text {
        id: label
        objectName: control.objectName + "Label"
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        text: control.menu.label
        color: theme.palette.textPrimary
        font.family: theme.fontFamily
        font.pixelSize: 12 // 11.5 points, in whole pixels
        font.weight: Font.DemiBold
    }
    Symbol {
        id: chevron
        name: "chevron.down"
        size: 9
        color: theme.palette.textSecondary
        anchors.verticalCenter: parent.verticalCenter
        x: label.x + label.width + 6
    }
    MouseArea {
        anchors.fill: parent
        enabled: control.menu.enabled
        onClicked: control.page.togglePolicyMenu(control.index)
    }
    HistoryMenuList {
        id: list
        objectName: control.objectName + "List"
        parent: control.overlay ? control.overlay : control
        visible: control.open
        items: control.menu.items
        // Placed under the control's trailing edge each time it opens; the page closes its menus when it scrolls.
        function place() {
            const corner = control.mapToItem(parent, control.width, control.height + 4)
            x = corner.x - width
            y = corner.y
        }
        onVisibleChanged: if (visible) place()
        onWidthChanged: if (visible) place()
        onChosen: (item) => control.page.choosePolicyItem(control.index, item)
    }
}
