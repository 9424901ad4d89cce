import QtQuick
import "../kit"

// The pinned search field of the history list: the magnifier and a plain field with its placeholder, 34 high on the
// surface in a rounded rectangle (9) with a 0.5 outline; the window background behind it so that scrolled rows do not
// show through. What is typed goes to the model as typed.
//
// API: page. Object names: historySearchBar, historySearchField, historySearchPlaceholder.
Rectangle {
    id: bar
    required property QtObject page
    objectName: "historySearchBar"
    color: theme.palette.windowBackground
    height: 12 + 34 + 4

    Rectangle {
        x: 16
        y: 12
        width: bar.width - 32
        height: 34
        radius: 9
        color: theme.palette.surface
        border.width: 0.5
        border.color: theme.palette.controlBorder

        Symbol {
            id: glass
            x: 11
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            size: 14
            color: theme.palette.textTertiary
        }
        TextInput {
            id: field
            objectName: "historySearchField"
            x: glass.x + glass.width + 9
            width: parent.width - x - 11
            anchors.verticalCenter: parent.verticalCenter
            // Typed text goes to the model; the model's text comes back only where the field is not being edited.
            Component.onCompleted: text = bar.page.search
            Connections {
                target: bar.page
                function onChanged() {
                    if (!field.activeFocus && field.text !== bar.page.search)
                        field.text = bar.page.search
                    // A finished deletion hands the keyboard to the search field.
                    if (bar.page.searchFocused && !field.activeFocus)
                        field.forceActiveFocus()
                }
            }
            color: theme.palette.textPrimary
            clip: true
            font.family: theme.fontFamily
            font.pixelSize: 14 // 13.5 points, in whole pixels
            onTextEdited: bar.page.setSearch(text)
            onActiveFocusChanged: bar.page.setSearchFocused(activeFocus)
            Text {
                objectName: "historySearchPlaceholder"
                visible: field.text.length === 0
                anchors.verticalCenter: parent.verticalCenter
                text: bar.page.texts.searchPlaceholder
                color: theme.palette.textTertiary
                font: field.font
            }
        }
    }
}
