#pragma once

#include <string_view>

namespace orvane {

// The decorative tile beside the menu-bar switch: the status item's monogram, the upper-case initial of the product
// name, on a small rounded tile. It has no state and looks the same whatever the status item shows; it is hidden
// from accessibility.
struct TavrinMenuBarGlyphPreview {
    static constexpr std::string_view kProductName = "Tavrin";
    static constexpr std::string_view kLetter = kProductName.substr(0, 1);
    static constexpr double kLetterSize = 12; // bold, rounded design
    static constexpr std::string_view kLetterColor = "textPrimary";
    static constexpr double kWidth = 24;
    static constexpr double kHeight = 20;
    static constexpr double kCornerRadius = 5;
    static constexpr std::string_view kFill = "controlBackground";
    static constexpr std::string_view kStroke = "borderStrong";
    static constexpr double kStrokeWidth = 0.5;
    static constexpr bool kAccessibilityHidden = true;
};

} // namespace orvane
