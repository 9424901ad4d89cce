import QtQuick
import Orvane

// The capture sheet sample in a window of an application whose Control-Q is a key equivalent (here a shortcut that
// counts its activations, where the application would quit).
SettingsCaptureSheetSample {
    id: fixture

    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
    }
}
