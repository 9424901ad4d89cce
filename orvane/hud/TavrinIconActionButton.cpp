/*
 * Works out the icon button's colours from hover and tone, and its size from the measured symbol
 * and title widths.
 */
#include "orvane/hud/TavrinIconActionButton.h"

#include <algorithm>

namespace orvane {

TavrinPaint TavrinIconActionButton::foregroundColor() const {
    if (!hovering_)
        return TavrinPaint::of(TavrinColorToken::textTertiary);
    return TavrinPaint::of(options_.tone == TavrinIconActionTone::destructive ? TavrinColorToken::danger
                                                                              : TavrinColorToken::textSecondary);
}

TavrinPaint TavrinIconActionButton::background() const {
    if (!hovering_)
        return TavrinPaint::clear();
    return options_.tone == TavrinIconActionTone::destructive
               ? TavrinPaint::of(TavrinColorToken::danger, kDestructiveFillOpacity)
               : TavrinPaint::of(TavrinColorToken::hoverFill);
}

platform::Size TavrinIconActionButton::size(double symbolWidth, double titleWidth) const {
    // Without a title, spacing and padding are 0 and `titleWidth` is ignored, so a 13-wide symbol
    // gives max(28, 13) = 28. With a 40-wide title the width is 13 + 5 + 40 + 2 × 7 = 72.
    const double content = symbolWidth + (options_.title ? spacing() + titleWidth : 0);
    return {std::max(kSide, content + 2 * horizontalPadding()), kSide};
}

} // namespace orvane
