#include "ui/qt/host/DesktopPortalSetting.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orvane::ui {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// ReadOne answers the value in one variant; the older Read wraps it in a second one.
QVariant unwrapped(QVariant value) {
    for (int depth = 0;
         depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        QDBusVariant inner;
        value.value<QDBusArgument>() >> inner;
        value = inner.variant();
    }
    return value;
}

} // namespace

DesktopPortalSetting::DesktopPortalSetting(QDBusConnection bus, QString settingNamespace, QString key,
                                           ChangeHandler changed)
    : bus_(std::move(bus)), namespace_(std::move(settingNamespace)), key_(std::move(key)),
      changed_(std::move(changed)) {
    if (!bus_.isConnected()) {
        settled_ = true;
        return;
    }
    // The change signal's slot takes a QDBusVariant: a type Qt's D-Bus layer knows only once it is registered. Until
    // then the connection is refused, and in a process whose first D-Bus call this is, no change would ever arrive.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

void DesktopPortalSetting::read(const QString& method) {
    auto call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
    call << namespace_ << key_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this); // owned by this object (Qt parent)
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            settled_ = true;
            hear(reply.arguments().constFirst());
            return;
        }
        // Portals before ReadOne know only Read; any other error means no answer.
        if (method == QStringLiteral("ReadOne") &&
            reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) {
            read(QStringLiteral("Read"));
            return;
        }
        settled_ = true;
        hear(QVariant());
    });
}

void DesktopPortalSetting::settingChanged(const QString& settingNamespace, const QString& key,
                                          const QDBusVariant& value) {
    if (settingNamespace == namespace_ && key == key_)
        hear(value.variant());
}

void DesktopPortalSetting::hear(const QVariant& value) {
    if (changed_)
        changed_(unwrapped(value));
}

} // namespace orvane::ui
