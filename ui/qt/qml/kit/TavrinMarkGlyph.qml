import QtQuick

// The product mark: a rounded square in the accent's gradient with a microphone. Where it stands for the
// application's icon (the settings sidebar), the holder draws its own shadow (`shadowed` false) and corner.
Item {
    id: mark
    property real size: 64
    property real cornerRadius: 0.3 * size
    property bool shadowed: true
    width: size
    height: size

    // The accent's shadow, 8 below: one soft square in place of a blur.
    Rectangle {
        visible: mark.shadowed
        x: 0
        y: 8
        width: mark.size
        height: mark.size
        radius: mark.cornerRadius
        color: Qt.rgba(theme.palette.accent.r, theme.palette.accent.g, theme.palette.accent.b, 0.35 * 0.3)
    }
    Rectangle {
        anchors.fill: parent
        radius: mark.cornerRadius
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
