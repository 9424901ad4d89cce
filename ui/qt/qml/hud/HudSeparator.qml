import QtQuick

// A thin upright line between a pill's two texts, with 3 points either side.
Item {
    width: 7
    height: 14
    Rectangle {
        x: 3
        width: 1
        height: parent.height
        color: Qt.rgba(1, 1, 1, 0.18)
    }
}
