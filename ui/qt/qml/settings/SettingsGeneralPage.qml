import QtQuick
import Orvane
import "../kit"

// The General page ("Основное"): four sections — the hotkey and the recording mode, the microphone and pausing
// music, keeping the last dictation, launching at login — with a divider between two rows of a section. The choosers
// open under their pills in the page's overlay, over the cards that would clip them; a click outside closes them.
//
// API:
//   model: a SettingsGeneralPageAdapter
// Object names: settingsGeneral…: HotkeyRow, HotkeyPill (Cap<i>, Title), HotkeyPopover (Item<i>), RecordingModeRow,
// RecordingModePill (Title), RecordingModePopover, MicrophoneRow, MicrophonePill (Title), MicrophonePopover
// (Item<i>Row…), PauseMusicRow, PauseMusic,
// KeepLastDictationRow, KeepLastDictation, LaunchAtLoginRow, ApproveLaunchAtLogin, LaunchAtLogin.
Item {
    id: page
    required property QtObject model
    objectName: "settingsGeneralPage"

    // Where `item` lies in the page: the sum of its ancestors' offsets, read in a binding so that the popover follows
    // every layout and scroll that moves its button.
    function offsetInPage(item) {
        let x = 0
        let y = 0
        for (let at = item; at && at !== page; at = at.parent) {
            x += at.x
            y += at.y
        }
        return Qt.point(x, y)
    }

    component Divider: Rectangle {
        x: 16
        width: parent ? parent.width - 16 : 0
        height: 0.5
        color: theme.palette.divider
    }

    SettingsPage {
        objectName: "settingsGeneralPageFrame"
        anchors.fill: parent
        title: page.model.texts.title
        spacing: 18

        SettingsSection {
            objectName: "settingsGeneralDictationSection"
            title: page.model.texts.dictationSection
            SettingsRow {
                objectName: "settingsGeneralHotkeyRow"
                label: page.model.texts.hotkeyLabel
                description: page.model.hotkeyDescription
                SettingsHotkeyPill {
                    id: hotkeyPill
                    objectName: "settingsGeneralHotkeyPill"
                    keyCaps: page.model.hotkeyPillCaps
                    title: page.model.hotkeyPillTitle
                    accessibilityLabel: page.model.texts.hotkeyPillAccessibility
                    accessibilityValue: page.model.hotkeyPillTitle
                    onClicked: page.model.clickHotkeyPill()
                }
            }
            Divider {}
            SettingsRow {
                objectName: "settingsGeneralRecordingModeRow"
                label: page.model.texts.recordingModeLabel
                RecordingModePill {
                    id: recordingModePill
                    objectName: "settingsGeneralRecordingModePill"
                    title: page.model.recordingModePillTitle
                    onClicked: page.model.clickRecordingModePill()
                }
            }
        }

        SettingsSection {
            objectName: "settingsGeneralAudioSection"
            title: page.model.texts.audioSection
            SettingsRow {
                objectName: "settingsGeneralMicrophoneRow"
                label: page.model.texts.microphoneLabel
                description: page.model.microphoneDescription
                MicrophonePickerPill {
                    id: microphonePill
                    objectName: "settingsGeneralMicrophonePill"
                    title: page.model.microphonePillTitle
                    onClicked: page.model.clickMicrophonePill()
                }
            }
            Divider {}
            SettingsRow {
                objectName: "settingsGeneralPauseMusicRow"
                label: page.model.texts.pauseMusicLabel
                TavrinToggleSwitch {
                    objectName: "settingsGeneralPauseMusic"
                    checked: page.model.pauseMusic
                    accessibilityLabel: page.model.texts.pauseMusicLabel
                    onToggled: (value) => page.model.setPauseMusic(value)
                }
            }
        }

        SettingsSection {
            objectName: "settingsGeneralAfterSection"
            title: page.model.texts.afterSection
            SettingsRow {
                objectName: "settingsGeneralKeepLastDictationRow"
                label: page.model.texts.keepLastDictationLabel
                description: page.model.texts.keepLastDictationDescription
                TavrinToggleSwitch {
                    objectName: "settingsGeneralKeepLastDictation"
                    checked: page.model.keepLastDictation
                    accessibilityLabel: page.model.texts.keepLastDictationLabel
                    onToggled: (value) => page.model.setKeepLastDictation(value)
                }
            }
        }

        SettingsSection {
            objectName: "settingsGeneralApplicationSection"
            title: page.model.texts.applicationSection
            SettingsRow {
                objectName: "settingsGeneralLaunchAtLoginRow"
                label: page.model.texts.launchAtLoginLabel
                description: page.model.launchAtLoginDescription
                Row {
                    spacing: 8
                    TavrinButton {
                        objectName: "settingsGeneralApproveLaunchAtLogin"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.model.showsApproveLaunchAtLogin
                        title: page.model.texts.approveLaunchAtLogin
                        kind: "default"
                        onClicked: page.model.approveLaunchAtLogin()
                    }
                    TavrinToggleSwitch {
                        objectName: "settingsGeneralLaunchAtLogin"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: page.model.launchAtLoginOn
                        disabled: !page.model.launchAtLoginEnabled
                        accessibilityLabel: page.model.texts.launchAtLoginLabel
                        onToggled: (value) => page.model.setLaunchAtLogin(value)
                    }
                }
            }
        }
    }

    // The choosers, over everything; a click outside an open one closes it.
    Item {
        id: overlay
        anchors.fill: parent

        MouseArea {
            anchors.fill: parent
            visible: page.model.hotkeyPopoverOpen || page.model.recordingModePopoverOpen
                     || page.model.microphonePopoverOpen
            onClicked: page.model.dismissPopovers()
        }
        HotkeyPresetPopover {
            id: hotkeyPopover
            objectName: "settingsGeneralHotkeyPopover"
            visible: page.model.hotkeyPopoverOpen
            items: page.model.hotkeyPopoverItems
            // Under its button, right-aligned with it.
            x: Math.max(0, page.offsetInPage(hotkeyPill).x + hotkeyPill.width - width)
            y: page.offsetInPage(hotkeyPill).y + hotkeyPill.height + 6
            onItemClicked: (index) => page.model.clickHotkeyPopoverItem(index)
            onItemHovered: (index, hovering) => page.model.hoverHotkeyPopoverItem(index, hovering)
        }
        HotkeyPresetPopover {
            id: recordingModePopover
            objectName: "settingsGeneralRecordingModePopover"
            baseWidth: 250 // the recording-mode list is wider than the presets'
            visible: page.model.recordingModePopoverOpen
            items: page.model.recordingModeRows
            // Under its button, right-aligned with it.
            x: Math.max(0, page.offsetInPage(recordingModePill).x + recordingModePill.width - width)
            y: page.offsetInPage(recordingModePill).y + recordingModePill.height + 6
            onItemClicked: (index) => page.model.clickRecordingModeRow(index)
            onItemHovered: (index, hovering) => page.model.hoverRecordingModeRow(index, hovering)
        }
        MicrophonePickerPopover {
            id: microphonePopover
            objectName: "settingsGeneralMicrophonePopover"
            visible: page.model.microphonePopoverOpen
            picker: page.model.microphonePicker
            // Under its button, right-aligned with it.
            x: Math.max(0, page.offsetInPage(microphonePill).x + microphonePill.width - width)
            y: page.offsetInPage(microphonePill).y + microphonePill.height + 6
        }
    }
}
