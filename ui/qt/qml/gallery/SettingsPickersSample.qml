import QtQuick
import "../settings"

// The settings pickers side by side, for the snapshots and the host's tests: on the left the hotkey pills (editable
// and neutral), the settings hotkey pills of the model's list, the recording-mode and model pills; on the right the
// three popovers. Each part shows only when the model has it (a map for a pill, an adapter for a popover).
Rectangle {
    id: sample
    required property QtObject model
    color: theme.palette.windowBackground

    Column {
        x: 20
        y: 20
        spacing: 14
        HotkeyPill {
            objectName: "pickersEditableHotkeyPill"
            visible: sample.model.editableHotkeyPill !== undefined
            keyCaps: visible ? sample.model.editableHotkeyPill.keyCaps : []
            noHotkeyText: visible ? sample.model.editableHotkeyPill.noHotkeyText : ""
            editable: true
        }
        HotkeyPill {
            objectName: "pickersHotkeyPill"
            visible: sample.model.hotkeyPill !== undefined
            keyCaps: visible ? sample.model.hotkeyPill.keyCaps : []
            noHotkeyText: visible ? sample.model.hotkeyPill.noHotkeyText : ""
            editable: false
        }
        Repeater {
            model: sample.model.settingsHotkeyPills !== undefined ? sample.model.settingsHotkeyPills : []
            SettingsHotkeyPill {
                required property var modelData
                required property int index
                objectName: "pickersSettingsHotkeyPill" + index
                keyCaps: modelData.keyCaps
                title: modelData.title
                accessibilityLabel: modelData.accessibilityLabel
                accessibilityValue: modelData.accessibilityValue
            }
        }
        RecordingModePill {
            objectName: "pickersRecordingModePill"
            visible: sample.model.recordingModePill !== undefined
            title: visible ? sample.model.recordingModePill.title : ""
        }
        TranscriptionModelPill {
            objectName: "pickersTranscriptionModelPill"
            visible: sample.model.transcriptionModelPill !== undefined
            title: visible ? sample.model.transcriptionModelPill.title : ""
        }
    }

    Column {
        x: 300
        y: 20
        spacing: 14
        HotkeyPresetPopover {
            objectName: "pickersHotkeyPopover"
            visible: model !== null
            model: sample.model.hotkeyPopover !== undefined ? sample.model.hotkeyPopover : null
        }
        RecordingModePopover {
            objectName: "pickersRecordingModePopover"
            visible: model !== null
            model: sample.model.recordingModePopover !== undefined ? sample.model.recordingModePopover : null
        }
        TranscriptionModelPopover {
            objectName: "pickersTranscriptionModelPopover"
            visible: model !== null
            model: sample.model.transcriptionModelPopover !== undefined ? sample.model.transcriptionModelPopover
                                                                          : null
        }
    }
}
