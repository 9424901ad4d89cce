/*
 * Keeps one setting object per motion source. Each fills its own field of the shared settings with
 * a parsed value, or none, and then recomputes whether motion is reduced. The handler hears only
 * flips of that answer, starting from false, so sources that all say nothing never call it.
 */
#include "ui/qt/host/DesktopPortalMotion.h"

namespace orvane::ui {

namespace {

// A setting's value only when it reads as one: a text that is no number is no setting (rather than a zero).
std::optional<uint> numberOf(const QVariant& value) {
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

// As with numbers, a value that does not convert is absent, not a factor of 0 that would turn
// animations off.
std::optional<double> factorOf(const QVariant& value) {
    bool ok = false;
    const double factor = value.toDouble(&ok);
    return ok ? std::optional(factor) : std::nullopt;
}

// Only a real boolean counts; a text or a number reads as absent rather than being converted.
std::optional<bool> switchOf(const QVariant& value) {
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

} // namespace

DesktopPortalMotion::DesktopPortalMotion(const QDBusConnection& bus, ChangeHandler changed)
    : changed_(std::move(changed)),
      reducedMotion_(bus, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("reduced-motion"),
                     [this](const QVariant& value) {
                         // A null value, heard when a read fails, clears the field, so that source
                         // no longer counts.
                         settings_.reducedMotion = numberOf(value);
                         update();
                     }),
      gnomeAnimations_(bus, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                       [this](const QVariant& value) {
                           settings_.gnomeAnimations = switchOf(value);
                           update();
                       }),
      kdeAnimationFactor_(bus, QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor"),
                          [this](const QVariant& value) {
                              settings_.kdeAnimationFactor = factorOf(value);
                              update();
                          }) {}

void DesktopPortalMotion::update() {
    const bool reduce = reducesMotion(settings_);
    if (reduce == reduce_)
        return;
    reduce_ = reduce;
    if (changed_)
        changed_(reduce);
}

} // namespace orvane::ui
