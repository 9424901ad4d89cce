import QtQuick

// A pill's text: 13 pt, white, one line, cut at its tail.
Text {
    property bool secondary: false
    font.family: theme.fontFamily
    font.pixelSize: 13
    font.weight: secondary ? Font.Normal : Font.Medium
    color: Qt.rgba(1, 1, 1, secondary ? 0.7 : 0.95)
    elide: Text.ElideRight
    maximumLineCount: 1
}
