import QtQuick
import Orvane

// The HUD panel's content: the recording look (recording and the ready bar) or, above it, the views after recording.
Item {
    id: container
    required property QtObject model
    objectName: "hudContainer"

    // Places itself over the shapes it draws.
    HudRecordingLayer {
        objectName: "hudRecordingLayer"
        source: container.model.recording
        visible: container.model.recordingLayerVisible
    }
    HudRootView {
        objectName: "hudRootView"
        anchors.fill: parent
        model: container.model.root
        visible: container.model.rootVisible
    }
}
