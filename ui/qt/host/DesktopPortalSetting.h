#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace orvane::ui {

// One setting the desktop portal publishes (a key of a namespace of org.freedesktop.portal.Settings): read once at
// start without blocking, then followed through the portal's change signal. `changed` hears the value at the first
// answer and after every change; a null QVariant when there is none to hear (no bus, nobody serving the portal, a
// portal without the setting). Main thread only.
class DesktopPortalSetting final : public QObject {
    Q_OBJECT

public:
    using ChangeHandler = std::function<void(const QVariant&)>;

    DesktopPortalSetting(QDBusConnection bus, QString settingNamespace, QString key, ChangeHandler changed);
    // Whether the portal has answered the first read (either way).
    bool settled() const { return settled_; }

private Q_SLOTS:
    void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);
    void hear(const QVariant& value);

    QDBusConnection bus_;
    QString namespace_;
    QString key_;
    ChangeHandler changed_;
    bool settled_ = false;
};

} // namespace orvane::ui
