#include "ui/qt/ColorTokens.h"

#include <array>

namespace orvane::ui {

namespace {

constexpr TokenColor rgb(std::uint32_t hex, double alpha = 1) {
    return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
            alpha};
}

// Light and dark values of the design kit's tokens that the host's own views use.
constexpr std::array kColorTokens{
    ColorToken{"accent", rgb(0x5A5CE6), rgb(0x7D77F4)},
    ColorToken{"windowBackground", rgb(0xF5F5F8), rgb(0x1D1E24)},
    ColorToken{"surface", rgb(0xFFFFFF), rgb(0x1D1E24)},
    ColorToken{"textPrimary", rgb(0x1D1D1F), rgb(0xF2F2F5)},
    ColorToken{"textSecondary", rgb(0x74747B), rgb(0xB7B9C3)},
    ColorToken{"border", rgb(0x161820, 0.10), rgb(0xFFFFFF, 0.09)},
};

} // namespace

std::optional<ColorToken> colorToken(std::string_view name) {
    for (const auto& token : kColorTokens)
        if (token.name == name)
            return token;
    return std::nullopt;
}

} // namespace orvane::ui
