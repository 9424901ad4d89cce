import QtQuick

// A button that reads as a link: accent text, underlined under the pointer.
Text {
    id: link
    property bool showHovered: false
    signal clicked()
    color: theme.palette.accent
    font.family: theme.fontFamily
    font.pixelSize: 11
    font.weight: Font.Medium
    font.underline: area.containsMouse || showHovered
    Accessible.role: Accessible.Link
    Accessible.name: text
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: link.clicked()
    }
}
