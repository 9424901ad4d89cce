import QtQuick
import "../kit"

// The copy card's close button: a track, an arc for the time left from 12 o'clock clockwise, a disc under the
// pointer and the cross.
Item {
    id: ring
    required property QtObject model
    objectName: "toastCloseRing"
    width: 22
    height: 22

    Canvas {
        id: arc
        anchors.fill: parent
        property real progress: ring.model.ringProgress
        onProgressChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            const centre = width / 2
            const radius = centre - 0.6
            context.lineWidth = 1.2
            context.strokeStyle = Qt.rgba(1, 1, 1, 0.1)
            context.beginPath()
            context.arc(centre, centre, radius, 0, 2 * Math.PI)
            context.stroke()
            const share = progress // already clamped to the circle by the model
            if (share > 0) {
                context.strokeStyle = Qt.rgba(1, 1, 1, 0.55)
                context.beginPath()
                context.arc(centre, centre, radius, -Math.PI / 2, -Math.PI / 2 + share * 2 * Math.PI)
                context.stroke()
            }
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: parent.width - 2.4
        height: width
        radius: width / 2
        color: ring.model.closeHoverDisc
    }
    Symbol {
        anchors.centerIn: parent
        name: "xmark"
        size: 9
        color: Qt.rgba(0.92, 0.92, 0.92, 0.55)
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onEntered: ring.model.setCloseHovered(true)
        onExited: ring.model.setCloseHovered(false)
        onClicked: ring.model.closeTapped()
    }
}
