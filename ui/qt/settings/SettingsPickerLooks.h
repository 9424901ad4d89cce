#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace orvane::ui {

// The four pill looks of the settings pickers for their QML components (see SettingsPickerData.h for the keys).
// Not final: QML derives from the types it creates.
class SettingsPickerLooks : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsPickerLooks)
    Q_PROPERTY(QVariantMap editableHotkeyPill READ editableHotkeyPill CONSTANT)
    Q_PROPERTY(QVariantMap hotkeyPill READ hotkeyPill CONSTANT)
    Q_PROPERTY(QVariantMap recordingModePill READ recordingModePill CONSTANT)
    Q_PROPERTY(QVariantMap transcriptionModelPill READ transcriptionModelPill CONSTANT)

public:
    using QObject::QObject;
    QVariantMap editableHotkeyPill() const;
    QVariantMap hotkeyPill() const;
    QVariantMap recordingModePill() const;
    QVariantMap transcriptionModelPill() const;
};

} // namespace orvane::ui
