#include "ui/qt/host/DesktopPortalAppearance.h"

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
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
constexpr uint kPrefersDark = 1;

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

DesktopPortalAppearance::DesktopPortalAppearance(QDBusConnection bus, ChangeHandler changed)
    : bus_(std::move(bus)), changed_(std::move(changed)) {
    if (!bus_.isConnected()) {
        settled_ = true;
        return;
    }
    bus_.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

void DesktopPortalAppearance::read(const QString& method) {
    auto call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
    call << kAppearanceNamespace << kColorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this); // owned by this object (Qt parent)
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            settled_ = true;
            apply(reply.arguments().constFirst());
            return;
        }
        // Portals before ReadOne know only Read; any other error means no answer: light.
        if (method == QStringLiteral("ReadOne") &&
            reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) {
            read(QStringLiteral("Read"));
            return;
        }
        settled_ = true;
        apply(QVariant());
    });
}

void DesktopPortalAppearance::settingChanged(const QString& settingNamespace, const QString& key,
                                             const QDBusVariant& value) {
    if (settingNamespace == kAppearanceNamespace && key == kColorSchemeKey)
        apply(value.variant());
}

void DesktopPortalAppearance::apply(const QVariant& value) {
    const QVariant scheme = unwrapped(value);
    bool isNumber = false;
    const uint number = scheme.toUInt(&isNumber);
    const auto appearance =
        isNumber && number == kPrefersDark ? platform::Appearance::darkAqua : platform::Appearance::aqua;
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    if (changed_)
        changed_(appearance);
}

} // namespace orvane::ui
