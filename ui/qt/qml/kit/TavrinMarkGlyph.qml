import QtQuick

// The product mark: a rounded square in the accent's gradient with a microphone.
Item {
    id: mark
    property real size: 64
    width: size
    height: size

    // The accent's shadow, 8 below: one soft square in place of a blur.
    Rectangle {
        x: 0
        y: 8
        width: mark.size
        height: mark.size
        radius: 0.3 * mark.size
        color: Qt.rgba(theme.palette.accent.r, theme.palette.accent.g, theme.palette.accent.b, 0.35 * 0.3)
    }
    Rectangle {
        anchors.fill: parent
        radius: 0.3 * mark.size
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: theme.palette.accent }
            GradientStop { position: 1; color: "#7a6bf0" }
        }
    }
    Symbol {
        anchors.centerIn: parent
        size: 0.6 * mark.size // the symbol grid around a 0.45 glyph
        name: "mic.fill"
        color: "white"
    }
}
