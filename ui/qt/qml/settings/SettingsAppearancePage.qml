import QtQuick
import Orvane
import "../kit"

// The Appearance page ("Оформление"): one untitled section of three rows — the theme with its picker, the menu-bar
// icon with its glyph tile and switch (the published error in place of its description), and the HUD's ready bar —
// with a divider between two rows.
//
// API:
//   model: a SettingsAppearancePageAdapter
// Object names: settingsAppearancePage, settingsAppearancePageFrame (and its parts), settingsAppearanceSection,
// settingsAppearanceThemeRow, settings-appearance-<mode>, settingsAppearanceMenuBarRow, settingsAppearanceGlyph,
// settingsAppearanceMenuBar, settingsAppearanceReadyBarRow, settingsAppearanceReadyBar (rows: Label, Description).
Item {
    id: page
    required property QtObject model
    objectName: "settingsAppearancePage"

    component Divider: Rectangle {
        x: 16
        width: parent ? parent.width - 16 : 0
        height: 0.5
        color: theme.palette.divider
    }

    SettingsPage {
        objectName: "settingsAppearancePageFrame"
        anchors.fill: parent
        title: page.model.texts.title

        SettingsSection {
            objectName: "settingsAppearanceSection"
            SettingsRow {
                objectName: "settingsAppearanceThemeRow"
                label: page.model.texts.themeLabel
                description: page.model.themeDescription
                TavrinAppearancePicker {
                    cells: page.model.pickerCells
                    texts: page.model.texts
                    onClicked: (index) => page.model.clickPickerCell(index)
                }
            }
            Divider {}
            SettingsRow {
                objectName: "settingsAppearanceMenuBarRow"
                label: page.model.texts.menuBarLabel
                description: page.model.menuBarDescription
                Row {
                    spacing: 10
                    TavrinMenuBarGlyphPreview {
                        objectName: "settingsAppearanceGlyph"
                        anchors.verticalCenter: parent.verticalCenter
                        letter: page.model.texts.glyphLetter
                    }
                    TavrinToggleSwitch {
                        objectName: "settingsAppearanceMenuBar"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: page.model.menuBarVisible
                        accessibilityLabel: page.model.texts.menuBarLabel
                        onToggled: (value) => page.model.setMenuBarVisible(value)
                    }
                }
            }
            Divider {}
            SettingsRow {
                objectName: "settingsAppearanceReadyBarRow"
                label: page.model.texts.readyBarLabel
                description: page.model.texts.readyBarDescription
                TavrinToggleSwitch {
                    objectName: "settingsAppearanceReadyBar"
                    checked: page.model.readyBarShown
                    accessibilityLabel: page.model.texts.readyBarLabel
                    onToggled: (value) => page.model.setReadyBarShown(value)
                }
            }
        }
    }
}
