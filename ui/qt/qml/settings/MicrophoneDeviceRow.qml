import QtQuick
import "../kit"

// One line of the microphone popover as its model gives it: the check mark slot, the label with an optional subtitle,
// and an optional detail at the trailing end; the whole row is the click target.
Item {
    id: row
    property var entry: ({})
    signal clicked()
    signal hovered(bool hovering)

    // A colour the model names: a palette token, plain white, or nothing (clear).
    function paint(name) {
        if (name === "white")
            return "white"
        return name ? theme.palette[name] : "transparent"
    }

    implicitHeight: labels.implicitHeight + 12
    Accessible.role: Accessible.Button
    Accessible.name: entry.label || ""

    Rectangle {
        anchors.fill: parent
        color: row.paint(row.entry.fillColor)
    }
    Symbol {
        objectName: row.objectName + "Check"
        visible: row.entry.active === true
        x: 10 + 2
        anchors.verticalCenter: parent.verticalCenter
        size: 10
        name: "checkmark"
        color: row.paint(row.entry.checkmarkColor)
    }
    Column {
        id: labels
        x: 10 + 14 + 10
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - x - 10 - (detail.visible ? detail.width + 10 : 0)
        spacing: 1
        Text {
            objectName: row.objectName + "Label"
            width: Math.min(implicitWidth, parent.width)
            elide: Text.ElideRight
            text: row.entry.label || ""
            color: row.paint(row.entry.labelColor)
            font.family: theme.fontFamily
            font.pixelSize: 13 // 12.5 points, in whole pixels
        }
        Text {
            objectName: row.objectName + "Subtitle"
            visible: (row.entry.subtitle || "") !== ""
            width: Math.min(implicitWidth, parent.width)
            elide: Text.ElideRight
            text: row.entry.subtitle || ""
            color: row.paint(row.entry.subtitleColor)
            opacity: row.entry.subtitleOpacity || 1
            font.family: theme.fontFamily
            font.pixelSize: 10
        }
    }
    Text {
        id: detail
        objectName: row.objectName + "Detail"
        visible: (row.entry.detail || "") !== ""
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        text: row.entry.detail || ""
        color: row.paint(row.entry.detailColor)
        opacity: row.entry.detailOpacity || 1
        font.family: theme.fontFamily
        font.pixelSize: 10 // 9.5 points, in whole pixels
        font.weight: Font.Medium
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: row.hovered(true)
        onExited: row.hovered(false)
        onClicked: row.clicked()
    }
}
