#pragma once

#include "orvane/hud/TavrinPalette.h"

#include <string_view>

namespace orvane {

// The kit's small pieces whose look is fixed: only their values live here.

// How the compact icon buttons draw their label while pressed.
struct TavrinCompactIconButtonStyle {
    static constexpr double kPressedOpacity = 0.62;
    static constexpr double kPressedScale = 0.96;     // about the centre
    static constexpr double kAnimationSeconds = 0.08; // ease out
    static double opacity(bool pressed) { return pressed ? kPressedOpacity : 1.0; }
    static double scale(bool pressed) { return pressed ? kPressedScale : 1.0; }
};

// The badge of a feature that is not there yet.
struct SoonTag {
    static constexpr std::string_view kText = "Скоро";
    static constexpr double kPointSize = 9.5; // weight semibold
    static constexpr double kTracking = 0.3;
    static constexpr double kHorizontalPadding = 5;
    static constexpr double kVerticalPadding = 2;
    static constexpr double kCornerRadius = 4;
    static constexpr TavrinPaint kTextColor = {TavrinColorToken::textTertiary, {}, 1};
    static constexpr TavrinPaint kFill = {TavrinColorToken::pressedFill, {}, 1};
};

// The product mark: a rounded square in the accent's gradient with a microphone, `size` points square.
struct TavrinMarkGlyph {
    static constexpr std::string_view kSymbol = "mic.fill"; // semibold, white
    static constexpr TavrinColor kGradientEnd{0x7A6BF0, 1}; // bottom-trailing; the accent at top-leading
    static constexpr double kShadowOpacity = 0.35;
    static constexpr double kShadowBlur = 10;
    static constexpr double kShadowOffsetY = 8;

    double size = 0;
    double cornerRadius() const { return 0.3 * size; }
    double symbolPointSize() const { return 0.45 * size; }
};

// A button that reads as a link: accent text, underlined under the pointer.
struct TextLinkButton {
    static constexpr double kPointSize = 11; // weight medium
    static constexpr TavrinPaint kText = {TavrinColorToken::accent, {}, 1};
    static bool underlined(bool hovering) { return hovering; }
};

} // namespace orvane
