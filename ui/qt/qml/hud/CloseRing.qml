import QtQuick
import "../kit"

// The copy card's close button: a track, an arc for the time left from 12 o'clock clockwise, a disc under the
// pointer and the cross. Its size, line width and disc come from the model; the whole circle, and nothing outside
// it, takes the pointer.
Item {
    id: ring
    required property QtObject model
    objectName: "toastCloseRing"
    width: model.ringSize
    height: model.ringSize

    Canvas {
        id: arc
        anchors.fill: parent
        property real progress: ring.model.ringProgress
        property real lineWidth: ring.model.ringLineWidth
        onProgressChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            const centre = width / 2
            const radius = centre - lineWidth / 2
            context.lineWidth = lineWidth
            context.lineCap = "butt"
            context.strokeStyle = Qt.rgba(1, 1, 1, 0.1)
            context.beginPath()
            context.arc(centre, centre, radius, 0, 2 * Math.PI)
            context.stroke()
            if (progress > 0) { // already clamped to the circle by the model
                context.lineCap = "round"
                context.strokeStyle = Qt.rgba(1, 1, 1, 0.55)
                context.beginPath()
                context.arc(centre, centre, radius, -Math.PI / 2, -Math.PI / 2 + progress * 2 * Math.PI)
                context.stroke()
            }
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: ring.model.ringHoverDiscDiameter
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
        objectName: "toastCloseRingHitArea"
        anchors.fill: parent
        hoverEnabled: true
        containmentMask: ring.model.ringHitShape
        onEntered: ring.model.setCloseHovered(true)
        onExited: ring.model.setCloseHovered(false)
        onClicked: ring.model.closeTapped()
    }
}
