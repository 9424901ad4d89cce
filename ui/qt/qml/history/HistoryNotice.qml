import QtQuick
import "../kit"

// One notice of the store above the list. The write pause: the drive symbol and its text in the system orange on an
// orange-tinted rounded box ("history-low-disk-notice"); the others: the text (caption size) with its button under it
// when it has one.
//
// API: page, notice ({text, action, writePause}), noticeIndex. Object names: <objectName>Text, <objectName>Action.
Item {
    id: notice
    required property QtObject page
    required property var notice
    required property int noticeIndex
    readonly property color orange: theme.dark ? "#ff9f0a" : "#ff9500"

    width: parent ? parent.width : 0
    height: notice.notice.writePause ? pause.height + 8 : plain.height

    Rectangle {
        id: pause
        visible: notice.notice.writePause
        x: 16
        y: 8
        width: notice.width - 32
        height: pauseText.height + 20
        radius: 9
        color: Qt.rgba(notice.orange.r, notice.orange.g, notice.orange.b, 0.09)
        Symbol {
            x: 12
            y: 11
            name: "externaldrive.badge.exclamationmark"
            size: 13
            color: notice.orange
        }
        Text {
            id: pauseText
            objectName: notice.notice.writePause ? notice.objectName + "Text" : ""
            x: 12 + 13 + 9
            y: 10
            width: pause.width - x - 12
            text: notice.notice.text
            color: notice.orange
            wrapMode: Text.Wrap
            font.family: theme.fontFamily
            font.pixelSize: 12 // 11.5 points, in whole pixels
            font.weight: Font.Medium
        }
    }
    Column {
        id: plain
        visible: !notice.notice.writePause
        x: 24
        width: notice.width - 48
        spacing: 6
        Text {
            objectName: notice.notice.writePause ? "" : notice.objectName + "Text"
            width: plain.width
            text: notice.notice.text
            color: notice.notice.action === "" ? theme.palette.textSecondary : theme.palette.textPrimary
            wrapMode: Text.Wrap
            font.family: theme.fontFamily
            font.pixelSize: notice.notice.action === "" ? 11 : 13
        }
        TavrinButton {
            objectName: notice.objectName + "Action"
            visible: notice.notice.action !== ""
            title: notice.notice.action
            onClicked: notice.page.runNotice(notice.noticeIndex)
        }
    }
}
