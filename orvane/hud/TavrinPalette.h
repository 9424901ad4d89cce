#pragma once

#include "platform/Application.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// An sRGB colour as six hexadecimal digits (red, green, blue bytes) with an opacity.
struct TavrinColor {
    std::uint32_t rgb = 0;
    double alpha = 1;

    double red() const { return static_cast<double>(rgb >> 16) / 255.0; }
    double green() const { return static_cast<double>((rgb >> 8) & 0xFF) / 255.0; }
    double blue() const { return static_cast<double>(rgb & 0xFF) / 255.0; }
    friend bool operator==(const TavrinColor&, const TavrinColor&) = default;
};

// A token's two values. Which one is drawn is decided each time it is drawn, under the appearance of the drawing view:
// dark only under the dark appearance; light under the light one and under any appearance that is neither.
struct TavrinColorProvider {
    TavrinColor dark;
    TavrinColor light;

    TavrinColor resolve(std::optional<platform::Appearance> appearance) const {
        return appearance == platform::Appearance::darkAqua ? dark : light;
    }
};

// The design kit's colour tokens, which every window and the HUD's warning icons draw with. The first three are the
// ones the platform's own text and window classes take.
enum class TavrinColorToken {
    windowBackgroundNSColor,
    textPrimaryNSColor,
    accentNSColor,
    canvas,
    footerText,
    windowBackground,
    cardBackground,
    sidebarBackground,
    controlBackground,
    popoverBackground,
    sidebarText,
    captionText,
    controlAccent,
    sidebarSelectedText,
    sidebarSelectedBackground,
    successIcon,
    successText,
    successBackground,
    border,
    divider,
    borderStrong,
    surface,
    buttonBackground,
    rowHoverBackground,
    keyCapBackground,
    toggleOffTrack,
    toggleKnob,
    hoverFill,
    pressedFill,
    shadow,
    textPrimary,
    textSecondary,
    textTertiary,
    textDisabled,
    hairline,
    controlBorder,
    accent,
    accentHover,
    destructiveText,
    accentTint,
    accentTintFaint,
    accentBorder,
    danger,
    success,
    titlebarTop,
    titlebarBottom,
};

// The tokens' light and dark values. Tokens that are one colour by design share one provider (the surface and the
// platform window background, the key cap and popover backgrounds, the primary text and the accent with their
// platform twins), so they can never drift apart. No instances; the values are constants, nothing is built at first
// use, so any thread may read them.
class TavrinPalette {
public:
    TavrinPalette() = delete;

    static constexpr std::size_t kTokenCount = 46;
    static const std::array<TavrinColorToken, kTokenCount>& allTokens();

    static const TavrinColorProvider& provider(TavrinColorToken token);
    static TavrinColor resolve(TavrinColorToken token, std::optional<platform::Appearance> appearance) {
        return provider(token).resolve(appearance);
    }
    // The token's name as views refer to it ("accent", "windowBackgroundNSColor", …), and back; none for a name that
    // is no token.
    static std::string_view name(TavrinColorToken token);
    static std::optional<TavrinColorToken> token(std::string_view name);
};

// What a control fills or strokes with: a token (or a fixed colour where the design gives one) at an opacity, or
// nothing. Resolved when drawn, so it follows the appearance like the token itself.
struct TavrinPaint {
    std::optional<TavrinColorToken> token;
    TavrinColor fixed{0x000000, 0};
    double opacity = 1;

    static constexpr TavrinPaint of(TavrinColorToken token, double opacity = 1) { return {token, {}, opacity}; }
    static constexpr TavrinPaint color(TavrinColor color) { return {std::nullopt, color, 1}; }
    static constexpr TavrinPaint white() { return color({0xFFFFFF, 1}); }
    static constexpr TavrinPaint clear() { return {}; }

    bool isClear() const { return !token && fixed.alpha == 0; }
    // The colour with the opacity folded into its alpha.
    TavrinColor resolve(std::optional<platform::Appearance> appearance) const {
        TavrinColor colour = token ? TavrinPalette::resolve(*token, appearance) : fixed;
        colour.alpha *= opacity;
        return colour;
    }
    friend bool operator==(const TavrinPaint&, const TavrinPaint&) = default;
};

// Font weights the kit's texts and symbols use.
enum class TavrinFontWeight { regular, medium, semibold };

} // namespace orvane
