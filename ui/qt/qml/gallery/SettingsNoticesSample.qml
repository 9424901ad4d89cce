import QtQuick
import "../settings"

// The settings window's notices, for the snapshots and the host's tests: the memory-pause footer over the model's
// `footer` adapter across the top (it takes no space while admission is open), then the history privacy notice,
// `noticeWidth` wide.
Rectangle {
    id: sample
    required property QtObject model
    color: theme.palette.windowBackground

    Column {
        width: parent.width
        spacing: 20
        MemoryPauseMainFooter {
            objectName: "memoryPauseFooter"
            width: parent.width
            model: sample.model.footer
        }
        TavrinSettingsPrivacyNotice {
            objectName: "privacyNotice"
            x: 20
            width: sample.model.noticeWidth
        }
    }
}
