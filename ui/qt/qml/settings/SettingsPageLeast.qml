import QtQuick

// The least form of a settings page whose own view is not there yet: its frame and title over an empty column.
//
// API:
//   model: a SettingsPageLeastAdapter (title, compact)
// Object names: settingsPageLeast, settingsPageLeastTitle.
SettingsPage {
    required property QtObject model
    objectName: "settingsPageLeast"
    title: model.title
    compact: model.compact
}
