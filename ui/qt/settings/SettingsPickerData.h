#pragma once

#include "orvane/settings/SettingsPickerLook.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <string>
#include <string_view>
#include <vector>

namespace orvane {
class HotkeyPill;
class RecordingModePill;
class SettingsHotkeyPill;
class TranscriptionModelPill;
} // namespace orvane

namespace orvane::ui {

// The settings pickers' plain values as the QML components take them; the adapters of the pages that show a picker
// hand these maps to their views. Colours are palette token names ("white" is white, empty is clear).

QString settingsText(std::string_view text);
QStringList settingsTextList(const std::vector<std::string>& texts);

// A pill's look (SettingsPill.qml's `look`): fill, border, borderWidth, shadow, trailingSymbol, trailingSymbolSize,
// trailingSymbolColor, spaceBeforeTrailingSymbol.
QVariantMap settingsPillLook(const SettingsPillFrame& frame);
// One row of a picker's popover (SettingsPickerPopover.qml's `items`): kind ("row", or what the caller names:
// "preset", "custom", "divider"), identifier, title, medium, verticalInset, active, hovering, keyCaps, checkmarkColor,
// titleColor, fillColor.
QVariantMap settingsPickerRowData(const SettingsPickerRow& row, const QString& kind = QStringLiteral("row"));

// HotkeyPill.qml: keyCaps, noHotkeyText (empty unless the preset is noHotkey), editable.
QVariantMap hotkeyPillData(const HotkeyPill& pill);
// SettingsHotkeyPill.qml: keyCaps, title, accessibilityLabel, accessibilityValue.
QVariantMap settingsHotkeyPillData(const SettingsHotkeyPill& pill);
// RecordingModePill.qml and TranscriptionModelPill.qml: title.
QVariantMap recordingModePillData(const RecordingModePill& pill);
QVariantMap transcriptionModelPillData(const TranscriptionModelPill& pill);

} // namespace orvane::ui
