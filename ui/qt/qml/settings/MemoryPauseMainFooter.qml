import QtQuick
import Orvane
import "../kit"

// The memory-pause notice at the top of the settings window's detail column: the memory chip, "Пауза из-за памяти"
// over the message (wrapping, never cut short), and one link, inset 20 across and 12 down on popoverBackground. It
// takes no space (height 0, hidden) while admission is open.
//
// API:
//   model: a MemoryPauseMainFooterAdapter (shown, title, message, linkTitle, accessibilityIdentifier, symbol,
//          activateLink())
// Set its width; its height follows its content. Object names: <objectName>Title, <objectName>Message,
// <objectName>Link.
Rectangle {
    id: footer
    required property QtObject model

    visible: footer.model.shown
    implicitHeight: footer.model.shown ? Math.max(texts.implicitHeight, link.implicitHeight) + 24 : 0
    height: implicitHeight
    color: theme.palette.popoverBackground
    Accessible.role: Accessible.StaticText
    Accessible.name: footer.model.title + ". " + footer.model.message
    Accessible.description: footer.model.accessibilityIdentifier

    Symbol {
        id: chip
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        size: 14 // 12 points semibold: the drawing's grid runs round the glyph
        name: footer.model.symbol
        color: theme.palette.accent
    }
    Column {
        id: texts
        anchors.left: chip.right
        anchors.leftMargin: 8
        anchors.right: link.left
        anchors.rightMargin: 8 + 2
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Text {
            objectName: footer.objectName + "Title"
            width: parent.width
            text: footer.model.title
            color: theme.palette.footerText
            font.family: theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            objectName: footer.objectName + "Message"
            width: parent.width
            wrapMode: Text.Wrap
            text: footer.model.message
            color: theme.palette.footerText
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
    }
    TextLinkButton {
        id: link
        objectName: footer.objectName + "Link"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: footer.model.linkTitle
        onClicked: footer.model.activateLink()
    }
}
