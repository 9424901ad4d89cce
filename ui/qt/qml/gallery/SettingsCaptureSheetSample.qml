import QtQuick
import "../settings"

// The custom hotkey capture sheet over the model's `sheet` adapter, as a page presents it: on screen, it takes the
// keyboard (appeared()); the adapter gives it back when it goes. For the snapshots and the host's tests.
Rectangle {
    id: sample
    required property QtObject model
    color: theme.palette.windowBackground

    CustomHotkeyCaptureSheet {
        id: sheet
        objectName: "captureSheet"
        x: 20
        y: 20
        texts: sample.model.sheet.texts
        explanation: sample.model.sheet.explanation
        keyCaps: sample.model.sheet.keyCaps
        confirmEnabled: sample.model.sheet.confirmEnabled
        onCancelled: sample.model.sheet.cancel()
        onConfirmed: sample.model.sheet.confirm()
        Component.onCompleted: sample.model.sheet.appeared()
    }
}
