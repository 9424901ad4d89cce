/*
 * Keeps a text button's title, kind, disabled flag, hover state and action, and works out its
 * paints from kind and hover on each call. Nothing is cached, so a setter's effect shows at the
 * next read.
 */
#include "orvane/hud/TavrinButton.h"

namespace orvane {

TavrinButton::TavrinButton(std::string title, TavrinButtonKind kind, bool disabled, std::function<void()> action)
    : title_(std::move(title)), kind_(kind), disabled_(disabled), action_(std::move(action)) {}

void TavrinButton::click() {
    // Both tests are needed: calling an empty std::function throws std::bad_function_call.
    if (!disabled_ && action_)
        action_();
}

TavrinPaint TavrinButton::text() const {
    switch (kind_) {
    case TavrinButtonKind::primary:
        return TavrinPaint::white();
    case TavrinButtonKind::default_:
        return TavrinPaint::of(TavrinColorToken::textPrimary);
    case TavrinButtonKind::subtle:
        return TavrinPaint::of(TavrinColorToken::textSecondary);
    case TavrinButtonKind::destructive:
        return TavrinPaint::of(TavrinColorToken::destructiveText);
    }
    // Reached only for a kind outside the enumerators.
    return TavrinPaint::of(TavrinColorToken::textPrimary);
}

TavrinPaint TavrinButton::fill() const {
    switch (kind_) {
    case TavrinButtonKind::primary:
        return TavrinPaint::of(hovering_ ? TavrinColorToken::accentHover : TavrinColorToken::accent);
    case TavrinButtonKind::subtle:
        return hovering_ ? TavrinPaint::of(TavrinColorToken::pressedFill) : TavrinPaint::clear();
    case TavrinButtonKind::default_:
    case TavrinButtonKind::destructive:
        // Default and destructive share the same fill and outline, so only the text token tells
        // them apart.
        return TavrinPaint::of(hovering_ ? TavrinColorToken::buttonBackground : TavrinColorToken::keyCapBackground);
    }
    return TavrinPaint::clear();
}

TavrinPaint TavrinButton::outline() const {
    const bool outlined = kind_ == TavrinButtonKind::default_ || kind_ == TavrinButtonKind::destructive;
    return outlined ? TavrinPaint::of(TavrinColorToken::controlBorder) : TavrinPaint::clear();
}

} // namespace orvane
