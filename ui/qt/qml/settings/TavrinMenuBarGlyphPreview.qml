import QtQuick

// The status item's monogram on a small tile (24 × 20, corner 5, controlBackground outlined in borderStrong);
// decorative, hidden from accessibility.
//
// API:
//   letter: the monogram
Rectangle {
    property string letter
    width: 24
    height: 20
    radius: 5
    color: theme.palette.controlBackground
    border.width: 0.5
    border.color: theme.palette.borderStrong
    Accessible.ignored: true
    Text {
        anchors.centerIn: parent
        text: parent.letter
        color: theme.palette.textPrimary
        font.family: theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Bold
    }
}
