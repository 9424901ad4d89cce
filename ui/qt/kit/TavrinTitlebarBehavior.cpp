/*
 * Exposes a TavrinTitlebar value to QML. Style and surface are written by name into its fields,
 * and every colour getter resolves either the titlebar's paints or its fixed title and dot paints
 * against KitBehavior's dark flag. The background stops and bottom line come from the titlebar's
 * own methods on each read, so they follow the last style and surface written.
 */
#include "ui/qt/kit/TavrinTitlebarBehavior.h"

#include "ui/qt/kit/KitColors.h"

namespace orvane::ui {

QString TavrinTitlebarBehavior::style() const {
    return titlebar_.style == TavrinTitlebarStyle::plain ? QStringLiteral("plain") : QStringLiteral("standard");
}

void TavrinTitlebarBehavior::setStyle(const QString& style) {
    // Any name other than "plain" selects standard, and `changed` is emitted even when nothing
    // changed.
    titlebar_.style = style == QLatin1String("plain") ? TavrinTitlebarStyle::plain : TavrinTitlebarStyle::standard;
    Q_EMIT changed();
}

QString TavrinTitlebarBehavior::surfaceToken() const {
    // A surface paint without a token reads back as the name of the surface token, the same token
    // a bad write falls back to.
    const std::string_view name = TavrinPalette::name(titlebar_.surface.token.value_or(TavrinColorToken::surface));
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

void TavrinTitlebarBehavior::setSurfaceToken(const QString& name) {
    const auto token = TavrinPalette::token(name.toStdString());
    // An unknown token name falls back to the surface token, so a bad name still sets a paint
    // instead of keeping the old one.
    titlebar_.surface = TavrinPaint::of(token.value_or(TavrinColorToken::surface));
    Q_EMIT changed();
}

QColor TavrinTitlebarBehavior::surface() const {
    return qtColor(titlebar_.surface, dark());
}

QColor TavrinTitlebarBehavior::backgroundTop() const {
    return qtColor(titlebar_.background().top, dark());
}

QColor TavrinTitlebarBehavior::backgroundBottom() const {
    return qtColor(titlebar_.background().bottom, dark());
}

QColor TavrinTitlebarBehavior::bottomLine() const {
    return qtColor(titlebar_.bottomLine(), dark());
}

// Fixed paints from TavrinTitlebar, independent of style and surface; only the dark flag changes
// them.
QColor TavrinTitlebarBehavior::titleColor() const {
    return qtColor(TavrinTitlebar::kTitle, dark());
}

QColor TavrinTitlebarBehavior::dot() const {
    return qtColor(TavrinTitlebar::kDot, dark());
}

QColor TavrinTitlebarBehavior::dotRing() const {
    return qtColor(TavrinTitlebar::kDotRing, dark());
}

} // namespace orvane::ui
