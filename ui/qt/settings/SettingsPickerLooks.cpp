/*
 * Each getter builds the look map for one fixed pill frame constant through settingsPillLook, anew
 * on each read. The properties are CONSTANT, so QML reads each one only once.
 */
#include "ui/qt/settings/SettingsPickerLooks.h"

#include "orvane/settings/SettingsPickerLook.h"
#include "ui/qt/settings/SettingsPickerData.h"

namespace orvane::ui {

QVariantMap SettingsPickerLooks::editableHotkeyPill() const {
    return settingsPillLook(kEditableHotkeyPillFrame);
}

QVariantMap SettingsPickerLooks::hotkeyPill() const {
    return settingsPillLook(kHotkeyPillFrame);
}

QVariantMap SettingsPickerLooks::recordingModePill() const {
    return settingsPillLook(kRecordingModePillFrame);
}

QVariantMap SettingsPickerLooks::transcriptionModelPill() const {
    return settingsPillLook(kTranscriptionModelPillFrame);
}

} // namespace orvane::ui
