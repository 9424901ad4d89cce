import QtQuick
import "../hud"

// The toast's close ring and copy row on the toast's own fill, for the snapshots.
Rectangle {
    id: sample
    required property QtObject model
    objectName: "toastComponentsSample"
    color: "#1c1c1e"

    CloseRing {
        model: sample.model
        x: 12
        y: 12
    }
    ToastActionRow {
        model: sample.model
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
