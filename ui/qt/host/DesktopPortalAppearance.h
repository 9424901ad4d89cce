#pragma once

#include "platform/Application.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <functional>

namespace orvane::ui {

// The desktop's light or dark preference, as the desktop portal publishes it: the setting "color-scheme" of the
// namespace "org.freedesktop.appearance" (1 prefers dark; 0, no preference, and 2, light, read as light). Read once at
// start without blocking, then followed through the portal's change signal. Without a portal (no bus, nobody serving
// it, an old portal without the setting) the desktop reads as light. Main thread only.
class DesktopPortalAppearance final : public QObject {
    Q_OBJECT

public:
    using ChangeHandler = std::function<void(platform::Appearance)>;

    DesktopPortalAppearance(QDBusConnection bus, ChangeHandler changed);
    platform::Appearance appearance() const { return appearance_; }
    // Whether the portal has answered the first read (either way).
    bool settled() const { return settled_; }

private Q_SLOTS:
    void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);
    void apply(const QVariant& value);

    QDBusConnection bus_;
    ChangeHandler changed_;
    platform::Appearance appearance_ = platform::Appearance::aqua;
    bool settled_ = false;
};

} // namespace orvane::ui
