import QtQuick
import "../kit"

// The framed window in one titlebar style, with both accessories, for the snapshots.
TavrinWindowFrame {
    id: sample
    required property QtObject model
    objectName: "kitWindowFrame"
    title: "Добро пожаловать"
    showDot: true
    titlebarStyle: model.titlebarStyle
    leading: Component { SoonTag {} }
    trailing: Component { TextLinkButton { text: "Пропустить" } }

    Text {
        x: 20
        y: 20
        text: "Содержимое окна"
        color: theme.palette.textPrimary
        font.family: theme.fontFamily
        font.pixelSize: 13
    }
}
