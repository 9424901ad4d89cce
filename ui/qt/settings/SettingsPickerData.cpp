/*
 * Converts settings picker values into the QString, QStringList and QVariantMap forms that the QML
 * components read. settingsText and settingsTextList do the string conversion that every map
 * builder uses. The builders only copy fields under fixed keys, so renaming a key in QML means
 * renaming it here too.
 */
#include "ui/qt/settings/SettingsPickerData.h"

#include "orvane/settings/HotkeyPill.h"
#include "orvane/settings/RecordingModePicker.h"
#include "orvane/settings/SettingsHotkeyPill.h"
#include "orvane/settings/TranscriptionModelPicker.h"

namespace orvane::ui {

QString settingsText(std::string_view text) {
    // The explicit size means the string_view need not be null-terminated; exactly size bytes are
    // decoded as UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QStringList settingsTextList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts)
        list.append(QString::fromStdString(text));
    return list;
}

QVariantMap settingsPillLook(const SettingsPillFrame& frame) {
    return {
        {"fill", settingsText(frame.fill)},
        {"border", settingsText(frame.border)},
        {"borderWidth", frame.borderWidth},
        {"shadow", frame.shadow},
        {"trailingSymbol", settingsText(frame.trailingSymbol)},
        {"trailingSymbolSize", frame.trailingSymbolSize},
        {"trailingSymbolColor", settingsText(frame.trailingSymbolColor)},
        {"spaceBeforeTrailingSymbol", frame.spaceBeforeTrailingSymbol},
    };
}

QVariantMap settingsPickerRowData(const SettingsPickerRow& row, const QString& kind) {
    return {
        {"kind", kind},
        {"identifier", QString::fromStdString(row.identifier)},
        {"title", QString::fromStdString(row.title)},
        {"medium", row.titleWeight == SettingsPickerTitleWeight::medium},
        {"verticalInset", row.verticalInset},
        {"active", row.active},
        {"hovering", row.hovering},
        {"keyCaps", settingsTextList(row.keyCaps)},
        {"checkmarkColor", settingsText(row.colors.checkmark)},
        {"titleColor", settingsText(row.colors.title)},
        {"fillColor", row.colors.fill ? settingsText(*row.colors.fill) : QString()},
    };
}

QVariantMap hotkeyPillData(const HotkeyPill& pill) {
    // noHotkeyText is an optional; when it holds no value the map carries an empty string.
    const auto noHotkey = pill.noHotkeyText();
    return {
        {"keyCaps", settingsTextList(pill.keyCaps())},
        {"noHotkeyText", noHotkey ? settingsText(*noHotkey) : QString()},
        {"editable", pill.frame() == kEditableHotkeyPillFrame},
    };
}

QVariantMap settingsHotkeyPillData(const SettingsHotkeyPill& pill) {
    return {
        {"keyCaps", settingsTextList(pill.keyCaps())},
        {"title", settingsText(pill.title())},
        {"accessibilityLabel", settingsText(SettingsHotkeyPill::kAccessibilityLabel)},
        {"accessibilityValue", settingsText(pill.accessibilityValue())},
    };
}

QVariantMap recordingModePillData(const RecordingModePill& pill) {
    return {{"title", settingsText(pill.title())}};
}

QVariantMap transcriptionModelPillData(const TranscriptionModelPill& pill) {
    return {{"title", settingsText(pill.title())}};
}

} // namespace orvane::ui
