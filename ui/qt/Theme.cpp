/*
 * Holds the appearance and turns palette token names into Qt colours for it, signalling only when
 * the appearance really changes.
 */
#include "ui/qt/Theme.h"

#include "ui/qt/ColorTokens.h"

namespace orvane::ui {

void Theme::setAppearance(platform::Appearance appearance) {
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    emit appearanceChanged();
}

QColor Theme::token(std::string_view name) const {
    const auto found = colorToken(name);
    // An unknown token name gives a transparent colour, not an error.
    if (!found)
        return QColor(Qt::transparent);
    const TokenColor color = found->resolved(appearance_);
    return QColor::fromRgbF(color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f,
                            static_cast<float>(color.alpha));
}

} // namespace orvane::ui
