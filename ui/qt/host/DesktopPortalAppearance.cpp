/*
 * Turns the portal's "color-scheme" value into light or dark and tells the handler only when that
 * appearance changes; the setting object reads it once, then follows the portal's change signal.
 */
#include "ui/qt/host/DesktopPortalAppearance.h"

namespace orvane::ui {

namespace {

constexpr uint kPrefersDark = 1;

} // namespace

DesktopPortalAppearance::DesktopPortalAppearance(QDBusConnection bus, ChangeHandler changed)
    : changed_(std::move(changed)),
      setting_(std::move(bus), QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
               [this](const QVariant& scheme) { apply(scheme); }) {}

void DesktopPortalAppearance::apply(const QVariant& scheme) {
    bool isNumber = false;
    const uint number = scheme.toUInt(&isNumber);
    // Anything but the number 1, including the null value heard when no portal answers, reads as
    // light.
    const auto appearance =
        isNumber && number == kPrefersDark ? platform::Appearance::darkAqua : platform::Appearance::aqua;
    // The appearance starts as aqua, so a first answer of light calls nobody.
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    if (changed_)
        changed_(appearance);
}

} // namespace orvane::ui
