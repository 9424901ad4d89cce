import QtQuick

// A captioned card of a settings page: the caption (when `title` is not empty), 6 above the card that stacks the
// section's rows without spacing (a divider between rows is the page's business).
//
// API:
//   title:    the caption; empty: no caption, the card's top is the section's top
//   children: the card's rows, stacked top to bottom, each as wide as the card (set their width or anchors)
// Use it inside a SettingsPage; its width follows its parent's when the parent is a Column (as in the page).
// Object names: <objectName>Title, <objectName>Card.
Column {
    id: section
    property string title
    default property alias content: rows.data

    width: parent ? parent.width : implicitWidth
    spacing: 6

    Text {
        objectName: section.objectName + "Title"
        visible: section.title !== ""
        x: 16
        width: section.width - 32
        text: section.title
        color: theme.palette.captionText
        font.family: theme.fontFamily
        font.pixelSize: 12 // 11.75 points, in whole pixels
        font.weight: Font.DemiBold
        font.letterSpacing: 0.08
        elide: Text.ElideRight
    }
    Item {
        width: section.width
        height: card.height + 1 // room for the shadow below the card

        // The faint shadow: the card's shape, 1 down, under the card.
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
            objectName: section.objectName + "Card"
            width: parent.width
            height: rows.height
            radius: 10
            color: theme.palette.cardBackground
            clip: true
            Column {
                id: rows
                width: parent.width
            }
        }
        // The outline over the rows, so that no row paints over it.
        Rectangle {
            width: card.width
            height: card.height
            radius: 10
            color: "transparent"
            border.width: 0.5
            border.color: theme.palette.border
        }
    }
}
