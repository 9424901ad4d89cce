import QtQuick
import "../kit"

// The copy row: the model places the icon and the label and decides the highlight; a press acts at once, even in a
// panel that is not key. The icon and the label take no clicks: the row does.
Item {
    id: row
    required property QtObject model
    objectName: "toastActionRow"
    height: 40

    onWidthChanged: model.layoutRow(width, height)
    onHeightChanged: model.layoutRow(width, height)
    Component.onCompleted: {
        model.setRowLabelSize(label.implicitWidth, label.implicitHeight)
        model.layoutRow(width, height)
    }

    Rectangle {
        anchors.fill: parent
        color: row.model.rowHighlight
    }
    Symbol {
        objectName: "toastActionRowIcon"
        x: row.model.rowIconFrame.x
        y: row.model.rowIconFrame.y
        size: 13
        name: row.model.rowSymbol
        color: row.model.rowTint
    }
    Text {
        id: label
        objectName: "toastActionRowLabel"
        x: row.model.rowLabelFrame.x
        y: row.model.rowLabelFrame.y
        width: row.model.rowLabelFrame.width
        horizontalAlignment: Text.AlignHCenter
        text: row.model.rowTitle
        font.family: theme.fontFamily
        font.pixelSize: 14 // 13.5 points, in whole pixels
        font.weight: Font.DemiBold
        color: row.model.rowTint
        onImplicitWidthChanged: row.model.setRowLabelSize(implicitWidth, implicitHeight)
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: row.model.rowEntered()
        onExited: row.model.rowExited()
        onPressed: function(mouse) {
            const inWindow = row.mapToItem(null, mouse.x, mouse.y)
            row.model.rowPressed(inWindow.x, inWindow.y, row.Window.height, row.Window.active)
        }
    }
}
