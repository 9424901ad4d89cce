import QtQuick

// The pills' shared look: a black capsule with a thin white border inside its edge.
Rectangle {
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.92)
    border.width: 1.5
    border.color: Qt.rgba(1, 1, 1, 0.6)
}
