#pragma once

#include "orvane/settings/SettingsRow.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane::ui {

// SettingsRow.qml's model: whether the row is coming soon in; the label's colour token and the badge out.
// Not final: QML derives from the types it creates.
class SettingsRowBehavior : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsRowBehavior)
    Q_PROPERTY(bool isSoon READ isSoon WRITE setIsSoon NOTIFY changed)
    Q_PROPERTY(QString labelColor READ labelColor NOTIFY changed)
    Q_PROPERTY(bool showsSoonTag READ showsSoonTag NOTIFY changed)

public:
    using QObject::QObject;

    bool isSoon() const { return row_.isSoon; }
    void setIsSoon(bool isSoon) {
        if (row_.isSoon == isSoon)
            return;
        row_.isSoon = isSoon;
        Q_EMIT changed();
    }
    QString labelColor() const {
        const auto token = row_.labelColor();
        return QString::fromUtf8(token.data(), static_cast<qsizetype>(token.size()));
    }
    bool showsSoonTag() const { return row_.showsSoonTag(); }

Q_SIGNALS:
    void changed();

private:
    SettingsRow row_;
};

} // namespace orvane::ui
