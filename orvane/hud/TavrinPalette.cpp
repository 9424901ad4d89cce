/*
 * Backs the palette with two compile-time tables: distinct dark/light colour pairs, and one row
 * per token holding its name and the index of its pair. Lookups by token index straight into the
 * rows, so row i must describe the token whose enumerator value is i. Static asserts check that
 * order, the row count against kTokenCount, and that every pair index is in range, so an edit that
 * breaks any of them fails to build. Lookup by name is a linear scan.
 */
#include "orvane/hud/TavrinPalette.h"

namespace orvane {

namespace {

// Dark value first, then light.
constexpr std::array kTavrinProviders{
    TavrinColorProvider{{0x1D1E24}, {0xFFFFFF}},               // windowBackgroundNSColor
    TavrinColorProvider{{0xF2F2F5}, {0x1D1D1F}},               // textPrimaryNSColor
    TavrinColorProvider{{0x7D77F4}, {0x5A5CE6}},               // accentNSColor
    TavrinColorProvider{{0x1B1C22}, {0xF7F8FA}},               // canvas
    TavrinColorProvider{{0xF4F4F7}, {0x171A23}},               // footerText
    TavrinColorProvider{{0x1D1E24}, {0xF5F5F8}},               // windowBackground
    TavrinColorProvider{{0x272930}, {0xFFFFFF}},               // cardBackground
    TavrinColorProvider{{0x15161B}, {0xEDEEF3}},               // sidebarBackground
    TavrinColorProvider{{0x30323B}, {0xF2F2F6}},               // controlBackground
    TavrinColorProvider{{0x343640}, {0xFFFFFF}},               // popoverBackground
    TavrinColorProvider{{0xC2C4CD}, {0x565963}},               // sidebarText
    TavrinColorProvider{{0x9699A5}, {0x696C76}},               // captionText
    TavrinColorProvider{{0x7D77F4}, {0x5D58DF}},               // controlAccent
    TavrinColorProvider{{0xAAA6FF}, {0x4A45CD}},               // sidebarSelectedText
    TavrinColorProvider{{0x8A84FF, 0.18}, {0x5D58DF, 0.10}},   // sidebarSelectedBackground
    TavrinColorProvider{{0x48D67B}, {0x34C759}},               // successIcon
    TavrinColorProvider{{0x7CE8A5}, {0x1F8747}},               // successText
    TavrinColorProvider{{0x1D3326}, {0xEAF7EE}},               // successBackground
    TavrinColorProvider{{0xFFFFFF, 0.09}, {0x161820, 0.10}},   // border
    TavrinColorProvider{{0xFFFFFF, 0.055}, {0x161820, 0.065}}, // divider
    TavrinColorProvider{{0xFFFFFF, 0.16}, {0x161820, 0.17}},   // borderStrong
    TavrinColorProvider{{0x25272E}, {0xF7F7F9}},               // buttonBackground
    TavrinColorProvider{{0x2E3038}, {0xF1F1F4}},               // rowHoverBackground
    TavrinColorProvider{{0x555862}, {0xDFE1E7}},               // toggleOffTrack
    TavrinColorProvider{{0xF1F1F5}, {0xFFFFFF}},               // toggleKnob
    TavrinColorProvider{{0xFFFFFF, 0.075}, {0x000000, 0.055}}, // hoverFill
    TavrinColorProvider{{0xFFFFFF, 0.07}, {0x000000, 0.05}},   // pressedFill
    TavrinColorProvider{{0x000000, 0.34}, {0x000000, 0.08}},   // shadow
    TavrinColorProvider{{0xB7B9C3}, {0x74747B}},               // textSecondary
    TavrinColorProvider{{0x9497A3}, {0x8F8F95}},               // textTertiary
    TavrinColorProvider{{0x70737E}, {0xB7B7BB}},               // textDisabled
    TavrinColorProvider{{0xFFFFFF, 0.08}, {0x000000, 0.08}},   // hairline
    TavrinColorProvider{{0xFFFFFF, 0.15}, {0x000000, 0.14}},   // controlBorder
    TavrinColorProvider{{0x918BFF}, {0x4A4CD6}},               // accentHover
    TavrinColorProvider{{0xFF7A7A}, {0xD04545}},               // destructiveText
    TavrinColorProvider{{0x8A84FF, 0.17}, {0x5A5CE6, 0.10}},   // accentTint
    TavrinColorProvider{{0x8A84FF, 0.11}, {0x5A5CE6, 0.06}},   // accentTintFaint
    TavrinColorProvider{{0x918BFF, 0.34}, {0x5A5CE6, 0.22}},   // accentBorder
    TavrinColorProvider{{0xFF7777}, {0xE65A5A}},               // danger
    TavrinColorProvider{{0x55D392}, {0x3BA776}},               // success
    TavrinColorProvider{{0x23242B}, {0xFBFBFD}},               // titlebarTop
    TavrinColorProvider{{0x1B1C21}, {0xF4F4F7}},               // titlebarBottom
};

// One token's row; several rows may name the same provider index and so share one pair.
struct TokenEntry {
    // Must equal the row's position, as checked below.
    TavrinColorToken token;
    // Views of string literals, so they stay valid for the whole program and name() can return
    // them.
    std::string_view name;
    std::size_t provider;
};

// In the order of the enumeration.
constexpr std::array kTavrinTokenEntries{
    TokenEntry{TavrinColorToken::windowBackgroundNSColor, "windowBackgroundNSColor", 0},
    TokenEntry{TavrinColorToken::textPrimaryNSColor, "textPrimaryNSColor", 1},
    TokenEntry{TavrinColorToken::accentNSColor, "accentNSColor", 2},
    TokenEntry{TavrinColorToken::canvas, "canvas", 3},
    TokenEntry{TavrinColorToken::footerText, "footerText", 4},
    TokenEntry{TavrinColorToken::windowBackground, "windowBackground", 5},
    TokenEntry{TavrinColorToken::cardBackground, "cardBackground", 6},
    TokenEntry{TavrinColorToken::sidebarBackground, "sidebarBackground", 7},
    TokenEntry{TavrinColorToken::controlBackground, "controlBackground", 8},
    TokenEntry{TavrinColorToken::popoverBackground, "popoverBackground", 9},
    TokenEntry{TavrinColorToken::sidebarText, "sidebarText", 10},
    TokenEntry{TavrinColorToken::captionText, "captionText", 11},
    TokenEntry{TavrinColorToken::controlAccent, "controlAccent", 12},
    TokenEntry{TavrinColorToken::sidebarSelectedText, "sidebarSelectedText", 13},
    TokenEntry{TavrinColorToken::sidebarSelectedBackground, "sidebarSelectedBackground", 14},
    TokenEntry{TavrinColorToken::successIcon, "successIcon", 15},
    TokenEntry{TavrinColorToken::successText, "successText", 16},
    TokenEntry{TavrinColorToken::successBackground, "successBackground", 17},
    TokenEntry{TavrinColorToken::border, "border", 18},
    TokenEntry{TavrinColorToken::divider, "divider", 19},
    TokenEntry{TavrinColorToken::borderStrong, "borderStrong", 20},
    TokenEntry{TavrinColorToken::surface, "surface", 0},
    TokenEntry{TavrinColorToken::buttonBackground, "buttonBackground", 21},
    TokenEntry{TavrinColorToken::rowHoverBackground, "rowHoverBackground", 22},
    TokenEntry{TavrinColorToken::keyCapBackground, "keyCapBackground", 9},
    TokenEntry{TavrinColorToken::toggleOffTrack, "toggleOffTrack", 23},
    TokenEntry{TavrinColorToken::toggleKnob, "toggleKnob", 24},
    TokenEntry{TavrinColorToken::hoverFill, "hoverFill", 25},
    TokenEntry{TavrinColorToken::pressedFill, "pressedFill", 26},
    TokenEntry{TavrinColorToken::shadow, "shadow", 27},
    TokenEntry{TavrinColorToken::textPrimary, "textPrimary", 1},
    TokenEntry{TavrinColorToken::textSecondary, "textSecondary", 28},
    TokenEntry{TavrinColorToken::textTertiary, "textTertiary", 29},
    TokenEntry{TavrinColorToken::textDisabled, "textDisabled", 30},
    TokenEntry{TavrinColorToken::hairline, "hairline", 31},
    TokenEntry{TavrinColorToken::controlBorder, "controlBorder", 32},
    TokenEntry{TavrinColorToken::accent, "accent", 2},
    TokenEntry{TavrinColorToken::accentHover, "accentHover", 33},
    TokenEntry{TavrinColorToken::destructiveText, "destructiveText", 34},
    TokenEntry{TavrinColorToken::accentTint, "accentTint", 35},
    TokenEntry{TavrinColorToken::accentTintFaint, "accentTintFaint", 36},
    TokenEntry{TavrinColorToken::accentBorder, "accentBorder", 37},
    TokenEntry{TavrinColorToken::danger, "danger", 38},
    TokenEntry{TavrinColorToken::success, "success", 39},
    TokenEntry{TavrinColorToken::titlebarTop, "titlebarTop", 40},
    TokenEntry{TavrinColorToken::titlebarBottom, "titlebarBottom", 41},
};
// Ties the table's length to kTokenCount; kTokenCount itself must be raised by hand when an
// enumerator is added, since nothing here counts the enumerators.
static_assert(kTavrinTokenEntries.size() == TavrinPalette::kTokenCount);

// Checks that row i holds the token whose underlying value is i (what provider() and name() index
// by), and that its provider index lies inside kTavrinProviders. For example, swapping the surface
// and buttonBackground rows fails at i = 21.
constexpr bool tavrinTokenTableIsInOrder() {
    for (std::size_t i = 0; i < kTavrinTokenEntries.size(); ++i)
        if (static_cast<std::size_t>(kTavrinTokenEntries[i].token) != i ||
            kTavrinTokenEntries[i].provider >= kTavrinProviders.size())
            return false;
    return true;
}
// Evaluated at compile time, so a misordered row or an out-of-range provider index stops the build
// instead of reading the wrong colour or past the array.
static_assert(tavrinTokenTableIsInOrder());

// Builds the token list from the rows at compile time, so allTokens() follows the table's order,
// which the check above makes the enumeration's order.
constexpr std::array<TavrinColorToken, TavrinPalette::kTokenCount> makeTavrinTokenList() {
    std::array<TavrinColorToken, TavrinPalette::kTokenCount> tokens{};
    for (std::size_t i = 0; i < tokens.size(); ++i)
        tokens[i] = kTavrinTokenEntries[i].token;
    return tokens;
}
// A namespace-scope constant, so allTokens() can hand out a reference that lives for the whole
// program.
constexpr auto kTavrinTokenList = makeTavrinTokenList();

} // namespace

const std::array<TavrinColorToken, TavrinPalette::kTokenCount>& TavrinPalette::allTokens() {
    // The same array on each call; index i holds the token whose value is i.
    return kTavrinTokenList;
}

// Two array lookups: the token's value picks its row, and the row's provider index picks the pair.
// For example, keyCapBackground (value 24) reads row 24, whose index 9 is the popover background's
// pair.
const TavrinColorProvider& TavrinPalette::provider(TavrinColorToken token) {
    return kTavrinProviders[kTavrinTokenEntries[static_cast<std::size_t>(token)].provider];
}

// The same row that provider() uses, so a token's name and colour come from one entry.
std::string_view TavrinPalette::name(TavrinColorToken token) {
    return kTavrinTokenEntries[static_cast<std::size_t>(token)].name;
}

// A linear scan over all 46 rows comparing whole names exactly, so a case difference or a prefix
// yields none; the first matching row wins.
std::optional<TavrinColorToken> TavrinPalette::token(std::string_view name) {
    for (const auto& entry : kTavrinTokenEntries)
        if (entry.name == name)
            return entry.token;
    // Also returned for an empty name, since no row's name is empty.
    return std::nullopt;
}

} // namespace orvane
