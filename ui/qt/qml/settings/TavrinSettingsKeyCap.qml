import QtQuick

// One key cap of the settings hotkey pill: the label (11.5 medium) centred in at least 22 × 21, inset 4 across (so at
// least 30 wide), on controlBackground outlined in border (corner 5).
//
// API:
//   label: the text on the cap
// Object names: <objectName>Label.
Rectangle {
    id: cap
    property string label

    implicitWidth: Math.max(22, text.implicitWidth) + 8
    implicitHeight: Math.max(21, text.implicitHeight)
    width: implicitWidth
    height: implicitHeight
    radius: 5
    color: theme.palette.controlBackground
    border.width: 0.5
    border.color: theme.palette.border

    Text {
        id: text
        objectName: cap.objectName + "Label"
        anchors.centerIn: parent
        text: cap.label
        color: theme.palette.textPrimary
        font.family: theme.fontFamily
        font.pixelSize: 12 // 11.5 points, in whole pixels
        font.weight: Font.Medium
    }
}
