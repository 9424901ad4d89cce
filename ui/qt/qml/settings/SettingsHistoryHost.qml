import QtQuick

// The History page's host: the history content of the mounted account, drawn by its own view and replaced when the
// account changes; the window background while there is none.
//
// API:
//   model: a SettingsHistoryHostAdapter
// Object names: settingsHistoryHost (its `identity`), settingsHistoryContent (the content's slot).
Rectangle {
    id: host
    required property QtObject model
    objectName: "settingsHistoryHost"
    readonly property string identity: model.identity
    color: theme.palette.windowBackground

    Item {
        id: content
        objectName: "settingsHistoryContent"
        anchors.fill: parent
        Component.onCompleted: host.model.setContentSlot(content)
    }
}
