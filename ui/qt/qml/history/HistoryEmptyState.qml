import QtQuick
import "../kit"

// The list's empty state: the waveform, the title and, only for an archive that has no entries yet, the hotkey hint.
//
// API: page. Object names: historyEmptyState, historyEmptyTitle, historyEmptyHint.
Rectangle {
    id: empty
    required property QtObject page
    objectName: "historyEmptyState"
    color: theme.palette.canvas
    height: column.height + 80

    Column {
        id: column
        y: 40
        width: empty.width
        spacing: 8
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "waveform"
            size: 28
            color: theme.palette.textDisabled
        }
        Text {
            objectName: "historyEmptyTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.page.emptyTitle
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 13
        }
        Text {
            objectName: "historyEmptyHint"
            visible: empty.page.emptyHint !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(280, empty.width)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.page.emptyHint
            color: theme.palette.textTertiary
            font.family: theme.fontFamily
            font.pixelSize: 11
        }
    }
}
