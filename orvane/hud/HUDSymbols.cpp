/*
 * Keeps the fixed list of symbol names the HUD may draw and answers whether a name is on it by a
 * linear search. It also writes a point as "{x, y}" text, giving each coordinate the shortest
 * decimal form that reads back to the same double.
 */
#include "orvane/hud/HUDSymbols.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace orvane {
namespace {

// Matching compares whole strings and is case-sensitive, so "mic" does not match "mic.fill".
constexpr std::array<std::string_view, 15> kHudSymbolNames{
    "mic",
    "mic.fill",
    "waveform.circle.fill",
    "text.bubble.fill",
    "doc.on.clipboard.fill",
    "exclamationmark.triangle.fill",
    "exclamationmark.shield.fill",
    "arrow.up.circle.fill",
    "square.and.arrow.down.fill",
    "key.horizontal.fill",
    "doc.on.doc",
    "checkmark",
    "xmark",
    "arrow.uturn.backward",
    "clock.fill",
};

std::string hudNumberText(double value) {
    // std::to_chars with no format argument writes the shortest round-tripping form, so 12.0
    // becomes "12" and 0.5 stays "0.5". That form of a double needs far fewer than 32 characters,
    // so result.ptr marks the end of the text.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

} // namespace

bool hudSymbolIsKnown(std::string_view symbolName) {
    return std::ranges::find(kHudSymbolNames, symbolName) != kHudSymbolNames.end();
}

std::span<const std::string_view> hudSymbolNames() {
    return kHudSymbolNames;
}

std::string hudPointText(platform::Point point) {
    // Worked example: {1.5, 2.0} gives "{1.5, 2}".
    return "{" + hudNumberText(point.x) + ", " + hudNumberText(point.y) + "}";
}

} // namespace orvane
