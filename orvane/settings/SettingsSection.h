#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A captioned card of a settings page: the caption when there is one, 6 above the card. The caption (11.75 semibold,
// letter spacing 0.08, captionText) is inset 16 to line up with the text inside the card. The card stacks its rows
// without spacing (the page draws dividers between them) on cardBackground, outlined in border (0.5) along a rounded
// rectangle of radius 10 with continuous corners, clipped to it, with a faint shadow.
struct SettingsSection {
    static constexpr double kSpacing = 6;
    static constexpr double kTitleSize = 11.75;
    static constexpr double kTitleLetterSpacing = 0.08;
    static constexpr std::string_view kTitleColor = "captionText";
    static constexpr double kTitleHorizontalInset = 16;
    static constexpr std::string_view kCardBackground = "cardBackground";
    static constexpr std::string_view kCardBorder = "border";
    static constexpr double kCardBorderWidth = 0.5;
    static constexpr double kCardCornerRadius = 10;
    static constexpr std::string_view kShadowColor = "shadow";
    static constexpr double kShadowOpacity = 0.56;
    static constexpr double kShadowRadius = 1.5;
    static constexpr double kShadowOffsetY = 1; // downwards

    std::optional<std::string> title; // none: the card's top is the section's top
};

} // namespace orvane
