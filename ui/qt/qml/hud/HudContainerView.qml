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
    // The views after recording exist only while they show. The panel stays on screen between dictations with the
    // ready bar alone, and their pills' texts (a font of their own, laid out in every size and weight they use) would
    // otherwise be held all that time for states that are not showing. Their files compile the first time they show.
    Loader {
        anchors.fill: parent
        active: container.model.rootVisible
        Component.onCompleted: setSource("HudRootView.qml", { model: container.model.root })
    }
}
