import QtQuick
import Orvane

// The fixed card that tells the user the dictation history stays on this computer: a success tile with a shield at
// the top left beside three lines that wrap (never cut short), on the settings card look. No inputs, no actions.
//
// API: none; set its width (it grows in height as its lines wrap).
// Object names: <objectName>Title, <objectName>Body, <objectName>Footnote, <objectName>Tile.
Item {
    id: notice

    implicitWidth: 420
    implicitHeight: Math.max(32, texts.implicitHeight) + 28 + 1 // the shadow below

    TavrinSettingsPrivacyNoticeTexts {
        id: strings
    }

    Rectangle {
        y: 1
        width: card.width
        height: card.height
        radius: 10
        color: Qt.rgba(theme.palette.shadow.r, theme.palette.shadow.g, theme.palette.shadow.b,
                       theme.palette.shadow.a * 0.56)
    }
    Rectangle {
        id: card
        objectName: notice.objectName + "Card"
        width: parent.width
        height: parent.height - 1
        radius: 10
        color: theme.palette.cardBackground
        border.width: 0.5
        border.color: theme.palette.border

        Rectangle {
            id: tile
            objectName: notice.objectName + "Tile"
            x: 16
            y: 14
            width: 32
            height: 32
            radius: 8
            color: theme.palette.successBackground
            border.width: 0.5
            border.color: Qt.rgba(theme.palette.successIcon.r, theme.palette.successIcon.g,
                                  theme.palette.successIcon.b, theme.palette.successIcon.a * 0.22)
            Symbol {
                anchors.centerIn: parent
                size: 18 // 16 points semibold: the drawing's grid runs round the glyph
                name: strings.symbol
                color: theme.palette.successText
            }
        }
        Column {
            id: texts
            x: tile.x + tile.width + 12
            y: 14
            width: card.width - x - 16
            Text {
                objectName: notice.objectName + "Title"
                width: parent.width
                wrapMode: Text.Wrap
                text: strings.title
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 13 // 13.25 points, in whole pixels
                font.weight: Font.DemiBold
            }
            Item { width: 1; height: 4 }
            Text {
                objectName: notice.objectName + "Body"
                width: parent.width
                wrapMode: Text.Wrap
                text: strings.body
                color: theme.palette.sidebarText
                font.family: theme.fontFamily
                font.pixelSize: 12
            }
            Item { width: 1; height: 3 }
            Text {
                objectName: notice.objectName + "Footnote"
                width: parent.width
                wrapMode: Text.Wrap
                text: strings.footnote
                color: theme.palette.captionText
                font.family: theme.fontFamily
                font.pixelSize: 12 // 11.5 points, in whole pixels
            }
        }
    }
}
