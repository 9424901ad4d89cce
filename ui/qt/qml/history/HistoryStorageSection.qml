import QtQuick
import "../settings"

// The history page's storage block: the "Хранение" section of four rows (texts, audio and archive-cap menus, then
// how much the archive occupies), rows separated by hairlines.
//
// API: page (the page's model). Object names: historyStorageSection (Title, Card), historyStorageRow<i> (Label,
// Description, Trailing), historyPolicyMenu<i>, historyStorageRow3Size.
SettingsSection {
    id: section
    required property QtObject page
    property Item overlay: null
    objectName: "historyStorageSection"
    title: page.sectionTitle

    Repeater {
        model: section.page.storageRows
        delegate: Column {
            id: slot
            required property var modelData
            required property int index
            width: parent ? parent.width : 0

            Rectangle {
                visible: slot.index > 0
                width: slot.width
                height: 0.5
                color: theme.palette.border
            }
            SettingsRow {
                objectName: "historyStorageRow" + slot.index
                width: slot.width
                label: slot.modelData.label
                description: slot.modelData.description

                Loader {
                    sourceComponent: slot.modelData.menu >= 0 ? menuControl : sizeText
                }
                Component {
                    id: menuControl
                    HistoryPolicyMenu {
                        objectName: "historyPolicyMenu" + slot.modelData.menu
                        page: section.page
                        index: slot.modelData.menu
                        overlay: section.overlay
                    }
                }
                Component {
                    id: sizeText
                    Text {
                        objectName: "historyStorageRow" + slot.index + "Size"
                        text: slot.modelData.trailing
                        color: theme.palette.textSecondary
                        font.family: theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
