#pragma once

#include "orvane/hud/TavrinPalette.h"

#include <string>

namespace orvane {

enum class TavrinTitlebarStyle { standard, plain };

// The framed windows' titlebar (onboarding, the feedback composer): a gradient or the surface behind a centred title
// with an optional accent dot, accessories at either end, and a hairline under the standard style. The window frame
// stacks it over the content, both on the surface.
struct TavrinTitlebar {
    static constexpr double kHeight = 38;
    static constexpr double kTitlePointSize = 13; // weight semibold
    static constexpr double kClusterSpacing = 7;
    static constexpr double kDotDiameter = 6;
    static constexpr double kDotRingWidth = 3;
    static constexpr double kLeadingInset = 84; // clear of the window's own buttons
    static constexpr double kTrailingInset = 12;
    static constexpr double kBottomLineHeight = 0.5;
    static constexpr TavrinPaint kTitle = {TavrinColorToken::textPrimary, {}, 1};
    static constexpr TavrinPaint kDot = {TavrinColorToken::accent, {}, 1};
    static constexpr TavrinPaint kDotRing = {TavrinColorToken::accentTint, {}, 1};

    // The background: one colour, or a gradient from top to bottom.
    struct Background {
        TavrinPaint top;
        TavrinPaint bottom;
        bool isGradient() const { return !(top == bottom); }
    };

    std::string title;
    bool showDot = false;
    bool hasLeading = false;
    bool hasTrailing = false;
    TavrinPaint surface = TavrinPaint::of(TavrinColorToken::surface);
    TavrinTitlebarStyle style = TavrinTitlebarStyle::standard;

    Background background() const;
    TavrinPaint bottomLine() const;
};

} // namespace orvane
