import QtQuick

// The badge of a feature that is not there yet.
Rectangle {
    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 4
    radius: 4
    color: theme.palette.pressedFill
    Text {
        id: label
        anchors.centerIn: parent
        text: "Скоро"
        color: theme.palette.textTertiary
        font.family: theme.fontFamily
        font.pixelSize: 10 // 9.5 points, in whole pixels
        font.weight: Font.DemiBold
        font.letterSpacing: 0.3
    }
}
