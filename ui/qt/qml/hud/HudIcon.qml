import QtQuick
import "../kit"

// The warning and auto-stop icons: a disc in the accent's gradient with a white symbol on it.
Rectangle {
    id: icon
    property string symbol
    width: 18
    height: 18
    radius: 9
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: theme.accent }
        GradientStop { position: 1; color: "#7A6BF0" }
    }
    Symbol {
        anchors.centerIn: parent
        name: icon.symbol
        color: "white"
        size: 11
    }
}
