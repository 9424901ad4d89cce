#pragma once

#include "orvane/settings/SettingsPickerLook.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <string>
#include <string_view>
#include <vector>

namespace orvane::ui {

// The settings adapters' conversions of the models' values for QML.
inline QString settingsQtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QStringList settingsQtTexts(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& text : texts)
        list.append(QString::fromStdString(text));
    return list;
}

// One picker row as the popover views draw it: kind ("preset", "divider", "custom"), title, active, hovering,
// keyCaps, and the checkmark, title and fill colours as palette token names (an empty fill is clear).
inline QVariantMap settingsQtPickerRow(const SettingsPickerRow& row, std::string_view kind) {
    return {
        {"kind", settingsQtText(kind)},
        {"title", QString::fromStdString(row.title)},
        {"active", row.active},
        {"hovering", row.hovering},
        {"keyCaps", settingsQtTexts(row.keyCaps)},
        {"checkmarkColor", settingsQtText(row.colors.checkmark)},
        {"titleColor", settingsQtText(row.colors.title)},
        {"fillColor", row.colors.fill ? settingsQtText(*row.colors.fill) : QString()},
    };
}

} // namespace orvane::ui
