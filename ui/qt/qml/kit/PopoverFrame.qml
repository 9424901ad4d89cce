import QtQuick

// The frame of a floating surface (a picker's popover, a menu, a details bubble): its fill in a rounded rectangle, a
// hairline outline in the kit's strong border, and a soft shadow under it in the kit's shadow colour, so that it
// stands off the window in light mode as in dark. Its content goes inside as children.
//
// API: fillToken (the fill's palette token, "surface" by default), radius.
Rectangle {
    id: frame
    property string fillToken: "surface"
    radius: 8
    color: theme.palette[frame.fillToken]
    border.width: 0.5
    border.color: theme.palette.borderStrong

    // Under the fill: rings of the shadow colour, fading outwards, offset 2 downwards.
    Item {
        z: -1
        anchors.fill: parent
        Repeater {
            model: 4
            Rectangle {
                required property int index
                readonly property real spread: index + 1
                x: -spread
                y: 2 - spread + index * 0.5
                width: frame.width + 2 * spread
                height: frame.height + 2 * spread
                radius: frame.radius + spread
                color: theme.palette.shadow
                opacity: 0.55 - index * 0.12
            }
        }
    }
}
