#pragma once

#include "platform/Application.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::ui {

// An sRGB colour with opacity, as the views draw it.
struct TokenColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    double alpha = 1;
    friend bool operator==(const TokenColor&, const TokenColor&) = default;
};

// A named colour with a light and a dark value; views resolve it under the current appearance each time they draw.
struct ColorToken {
    std::string_view name;
    TokenColor light;
    TokenColor dark;
    TokenColor resolved(platform::Appearance appearance) const {
        return appearance == platform::Appearance::darkAqua ? dark : light;
    }
};

// The tokens the host's views draw with, by name; none for a name it lacks.
std::optional<ColorToken> colorToken(std::string_view name);

} // namespace orvane::ui
