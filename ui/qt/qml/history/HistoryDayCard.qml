import QtQuick

// One day of the history page: the day's rows one under the other, hairlines between them, on the surface in a
// rounded rectangle (12) with a 0.5 outline and a soft shadow.
//
// API: page, card ({header, rows}), cardIndex, overlay, scrollSpace. Object names: historyDayCard<c>,
// historyRow<c>_<r>, historyRow<c>_<r>Divider.
Item {
    id: cardView
    required property QtObject page
    required property var card
    required property int cardIndex
    property Item overlay: null
    property Item scrollSpace: null
    objectName: "historyDayCard" + cardIndex

    height: rows.height

    Rectangle {
        y: 2
        width: parent.width
        height: parent.height
        radius: 12
        color: theme.palette.shadow
        opacity: 0.6
    }
    Rectangle {
        width: parent.width
        height: parent.height
        radius: 12
        color: theme.palette.surface
    }
    Column {
        id: rows
        width: parent.width
        // By count: a row stays the same item while the card changes around it, so its state on screen (focus, the
        // original block's animation) carries on.
        Repeater {
            model: cardView.card.rows.length
            delegate: Column {
                id: slot
                required property int index
                readonly property var modelData: cardView.card.rows[index]
                width: rows.width
                HistoryRow {
                    objectName: "historyRow" + cardView.cardIndex + "_" + slot.index
                    page: cardView.page
                    row: slot.modelData
                    overlay: cardView.overlay
                    scrollSpace: cardView.scrollSpace
                    isFirst: slot.index === 0
                    isLast: slot.index === cardView.card.rows.length - 1
                }
                Rectangle {
                    objectName: "historyRow" + cardView.cardIndex + "_" + slot.index + "Divider"
                    visible: slot.index < cardView.card.rows.length - 1
                    width: slot.width
                    height: 1
                    color: theme.palette.hairline
                }
            }
        }
    }
    Rectangle {
        width: parent.width
        height: parent.height
        radius: 12
        color: "transparent"
        border.width: 0.5
        border.color: theme.palette.controlBorder
    }
}
