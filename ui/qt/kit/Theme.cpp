/*
 * Holds the current appearance and the reduce-motion flag, and emits each one's signal only on a
 * real change. Palette tokens are resolved against the appearance every time a colour is read, so
 * nothing is cached.
 */
#include "ui/qt/kit/Theme.h"

#include "ui/qt/kit/KitColors.h"

namespace orvane::ui {

void Theme::setAppearance(platform::Appearance appearance) {
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    Q_EMIT appearanceChanged();
}

void Theme::setReduceMotion(bool reduce) {
    if (reduce == reduceMotion_)
        return;
    reduceMotion_ = reduce;
    Q_EMIT reduceMotionChanged();
}

QColor Theme::token(std::string_view name) const {
    const auto found = TavrinPalette::token(name);
    // An unknown name gives transparent rather than failing, so a misspelt token simply draws
    // nothing.
    return found ? qtColor(TavrinPalette::resolve(*found, appearance_)) : QColor(Qt::transparent);
}

QVariantMap Theme::palette() const {
    QVariantMap colors;
    for (const TavrinColorToken token : TavrinPalette::allTokens()) {
        const std::string_view name = TavrinPalette::name(token);
        // The length is passed explicitly because a string_view need not end in a null.
        colors.insert(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                      qtColor(TavrinPalette::resolve(token, appearance_)));
    }
    return colors;
}

} // namespace orvane::ui
