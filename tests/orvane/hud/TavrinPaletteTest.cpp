/*
 * Checks the Tavrin colour palette, the paint wrapper built on it, and the light, dark and system
 * appearance modes. A table of expected rows is walked in step with the palette's own token list.
 * Each token is looked up by name and resolved under both appearances, and the test checks which
 * tokens share one provider object. Paint opacity is multiplied into the resolved colour.
 * Appearance modes are parsed from exact strings, read from a simulated preferences suite without
 * being rewritten, and applied to a simulated application's appearance override.
 */
#include "orvane/hud/TavrinPalette.h"
#include "orvane/hud/TavrinAppearanceMode.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace orvane {
namespace {

// One expected row: a token name, looked up and also printed back, with its resolved colours. In a
// colour, an optional second value is the alpha; hoverFill's light value {0x000000, 0.055}
// resolves with alpha 0.055.
struct PaletteRow {
    const char* name;
    TavrinColor dark;
    TavrinColor light;
};

// Every token with its dark and light value, in the kit's order.
const PaletteRow kPaletteRows[] = {
    {"windowBackgroundNSColor", {0x1D1E24}, {0xFFFFFF}},
    {"textPrimaryNSColor", {0xF2F2F5}, {0x1D1D1F}},
    {"accentNSColor", {0x7D77F4}, {0x5A5CE6}},
    {"canvas", {0x1B1C22}, {0xF7F8FA}},
    {"footerText", {0xF4F4F7}, {0x171A23}},
    {"windowBackground", {0x1D1E24}, {0xF5F5F8}},
    {"cardBackground", {0x272930}, {0xFFFFFF}},
    {"sidebarBackground", {0x15161B}, {0xEDEEF3}},
    {"controlBackground", {0x30323B}, {0xF2F2F6}},
    {"popoverBackground", {0x343640}, {0xFFFFFF}},
    {"sidebarText", {0xC2C4CD}, {0x565963}},
    {"captionText", {0x9699A5}, {0x696C76}},
    {"controlAccent", {0x7D77F4}, {0x5D58DF}},
    {"sidebarSelectedText", {0xAAA6FF}, {0x4A45CD}},
    {"sidebarSelectedBackground", {0x8A84FF, 0.18}, {0x5D58DF, 0.10}},
    {"successIcon", {0x48D67B}, {0x34C759}},
    {"successText", {0x7CE8A5}, {0x1F8747}},
    {"successBackground", {0x1D3326}, {0xEAF7EE}},
    {"border", {0xFFFFFF, 0.09}, {0x161820, 0.10}},
    {"divider", {0xFFFFFF, 0.055}, {0x161820, 0.065}},
    {"borderStrong", {0xFFFFFF, 0.16}, {0x161820, 0.17}},
    {"surface", {0x1D1E24}, {0xFFFFFF}},
    {"buttonBackground", {0x25272E}, {0xF7F7F9}},
    {"rowHoverBackground", {0x2E3038}, {0xF1F1F4}},
    {"keyCapBackground", {0x343640}, {0xFFFFFF}},
    {"toggleOffTrack", {0x555862}, {0xDFE1E7}},
    {"toggleKnob", {0xF1F1F5}, {0xFFFFFF}},
    {"hoverFill", {0xFFFFFF, 0.075}, {0x000000, 0.055}},
    {"pressedFill", {0xFFFFFF, 0.07}, {0x000000, 0.05}},
    {"shadow", {0x000000, 0.34}, {0x000000, 0.08}},
    {"textPrimary", {0xF2F2F5}, {0x1D1D1F}},
    {"textSecondary", {0xB7B9C3}, {0x74747B}},
    {"textTertiary", {0x9497A3}, {0x8F8F95}},
    {"textDisabled", {0x70737E}, {0xB7B7BB}},
    {"hairline", {0xFFFFFF, 0.08}, {0x000000, 0.08}},
    {"controlBorder", {0xFFFFFF, 0.15}, {0x000000, 0.14}},
    {"accent", {0x7D77F4}, {0x5A5CE6}},
    {"accentHover", {0x918BFF}, {0x4A4CD6}},
    {"destructiveText", {0xFF7A7A}, {0xD04545}},
    {"accentTint", {0x8A84FF, 0.17}, {0x5A5CE6, 0.10}},
    {"accentTintFaint", {0x8A84FF, 0.11}, {0x5A5CE6, 0.06}},
    {"accentBorder", {0x918BFF, 0.34}, {0x5A5CE6, 0.22}},
    {"danger", {0xFF7777}, {0xE65A5A}},
    {"success", {0x55D392}, {0x3BA776}},
    {"titlebarTop", {0x23242B}, {0xFBFBFD}},
    {"titlebarBottom", {0x1B1C21}, {0xF4F4F7}},
};

TEST(TavrinPalette, EveryTokenResolvesToItsDarkValueOnlyUnderTheDarkAppearance) {
    // The count is checked before the loop, so a missing or extra row fails at once. The running
    // index then ties the table order to allTokens().
    ASSERT_EQ(std::size(kPaletteRows), TavrinPalette::kTokenCount);
    std::size_t index = 0;
    for (const auto& row : kPaletteRows) {
        // The trace names the failing token, because every row runs the same assertions.
        SCOPED_TRACE(row.name);
        const auto token = TavrinPalette::token(row.name);
        ASSERT_TRUE(token.has_value());
        EXPECT_EQ(*token, TavrinPalette::allTokens()[index++]);
        EXPECT_EQ(TavrinPalette::name(*token), row.name);
        EXPECT_EQ(TavrinPalette::resolve(*token, platform::Appearance::darkAqua), row.dark);
        EXPECT_EQ(TavrinPalette::resolve(*token, platform::Appearance::aqua), row.light);
        // An appearance that matches neither (none here) draws the light value.
        EXPECT_EQ(TavrinPalette::resolve(*token, std::nullopt), row.light);
    }
    // Name lookup is case-sensitive: "Accent" differs from the real token "accent" only in its
    // first letter.
    EXPECT_FALSE(TavrinPalette::token("Accent").has_value());
    EXPECT_FALSE(TavrinPalette::token("").has_value());
}

// The table has 46 rows, and four pairs have identical dark and light values. Each of those pairs
// must return the same provider object, so 46 - 4 = 42 distinct providers remain.
TEST(TavrinPalette, TokensOfOneColourShareOneProviderAndTheOthersHaveTheirOwn) {
    using enum TavrinColorToken;
    const std::pair<TavrinColorToken, TavrinColorToken> shared[] = {
        {surface, windowBackgroundNSColor},
        {keyCapBackground, popoverBackground},
        {textPrimary, textPrimaryNSColor},
        {accent, accentNSColor},
    };
    for (const auto& [a, b] : shared)
        EXPECT_EQ(&TavrinPalette::provider(a), &TavrinPalette::provider(b)) << TavrinPalette::name(a);
    // Providers are collected by address, so the set's size counts distinct provider objects
    // rather than distinct colours.
    std::set<const TavrinColorProvider*> providers;
    for (const auto token : TavrinPalette::allTokens())
        providers.insert(&TavrinPalette::provider(token));
    EXPECT_EQ(providers.size(), 42u);
    // Near values stay distinct tokens.
    EXPECT_NE(&TavrinPalette::provider(accent), &TavrinPalette::provider(controlAccent));
    EXPECT_NE(&TavrinPalette::provider(windowBackground), &TavrinPalette::provider(surface));
}

TEST(TavrinPalette, ComponentsAreTheHexBytesOverTwoHundredFiftyFiveAndReadsFromManyThreadsAgree) {
    const TavrinColor accent = TavrinPalette::resolve(TavrinColorToken::accent, platform::Appearance::aqua);
    // Each component is its hex byte over 255. For accent's light value 0x5A5CE6, red is 0x5A /
    // 255.0, about 0.353.
    EXPECT_DOUBLE_EQ(accent.red(), 0x5A / 255.0);
    EXPECT_DOUBLE_EQ(accent.green(), 0x5C / 255.0);
    EXPECT_DOUBLE_EQ(accent.blue(), 0xE6 / 255.0);

    // Eight threads read the same token's provider at once, and each writes only its own slot, so
    // the vector needs no lock.
    std::vector<const TavrinColorProvider*> seen(8);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&seen, i] { seen[i] = &TavrinPalette::provider(TavrinColorToken::canvas); });
    for (auto& reader : readers)
        reader.join();
    // Each concurrent read must return the same provider address as a read made after all threads
    // have joined.
    for (const auto* provider : seen)
        EXPECT_EQ(provider, &TavrinPalette::provider(TavrinColorToken::canvas));
}

TEST(TavrinPaint, FoldsItsOpacityIntoTheResolvedColour) {
    // of() multiplies the token's own alpha by the given opacity. danger's dark value is opaque,
    // so the result has alpha 1 × 0.09 = 0.09.
    const TavrinPaint danger = TavrinPaint::of(TavrinColorToken::danger, 0.09);
    EXPECT_EQ(danger.resolve(platform::Appearance::darkAqua), (TavrinColor{0xFF7777, 0.09}));
    const TavrinPaint hover = TavrinPaint::of(TavrinColorToken::hoverFill, 0.5);
    // hoverFill's light alpha is 0.055, so an opacity of 0.5 gives 0.0275.
    EXPECT_DOUBLE_EQ(hover.resolve(platform::Appearance::aqua).alpha, 0.055 * 0.5);
    EXPECT_TRUE(TavrinPaint::clear().isClear());
    EXPECT_EQ(TavrinPaint::clear().resolve(platform::Appearance::aqua).alpha, 0);
    // white() keeps opaque white even under darkAqua, unlike the tokens, which switch with the
    // appearance.
    EXPECT_EQ(TavrinPaint::white().resolve(platform::Appearance::darkAqua), (TavrinColor{0xFFFFFF, 1}));
}

TEST(TavrinAppearanceMode, ParsesOnlyItsExactRawValues) {
    struct Case {
        std::string_view text;
        std::optional<TavrinAppearanceMode> mode;
    };
    // Matching is exact: a capital letter ("Dark"), a trailing space or an unknown word such as
    // "auto" gives no mode.
    const Case cases[] = {
        {"system", TavrinAppearanceMode::system},
        {"light", TavrinAppearanceMode::light},
        {"dark", TavrinAppearanceMode::dark},
        {"Dark", std::nullopt},
        {"", std::nullopt},
        {"dark ", std::nullopt},
        {"auto", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tavrinAppearanceMode(c.text), c.mode) << c.text;
    // kTavrinAppearanceModes lists the modes in the order system, light, dark, and rawValue is the
    // inverse of the parser.
    std::vector<std::string_view> raw;
    for (const auto mode : kTavrinAppearanceModes)
        raw.push_back(rawValue(mode));
    EXPECT_EQ(raw, (std::vector<std::string_view>{"system", "light", "dark"}));
}

TEST(TavrinAppearanceMode, AStoredValueOtherThanLightOrDarkReadsAsSystemAndIsNeverRewritten) {
    struct Case {
        std::optional<platform::PropertyValue> stored;
        TavrinAppearanceMode mode;
    };
    const Case cases[] = {
        {std::nullopt, TavrinAppearanceMode::system},
        {platform::PropertyValue("light"), TavrinAppearanceMode::light},
        {platform::PropertyValue("dark"), TavrinAppearanceMode::dark},
        {platform::PropertyValue("Dark"), TavrinAppearanceMode::system},
        {platform::PropertyValue(""), TavrinAppearanceMode::system},
        {platform::PropertyValue(std::int64_t{1}), TavrinAppearanceMode::system},
    };
    for (const auto& c : cases) {
        // A fresh suite for each case keeps one case's stored value from leaking into the next.
        platform::sim::SimPreferencesSuite defaults("defaults");
        if (c.stored) {
            // The absent case stores nothing, so the key is missing rather than empty.
            ASSERT_TRUE(defaults.set(kTavrinAppearanceModeKey, *c.stored));
        }
        // Anything other than the exact strings "light" and "dark" reads as system. That includes
        // a wrong case, an empty string and a non-string integer.
        EXPECT_EQ(storedTavrinAppearanceMode(defaults), c.mode);
        // Reading never writes back: the stored object, or its absence, is unchanged after the
        // read.
        EXPECT_EQ(defaults.object(kTavrinAppearanceModeKey), c.stored);
    }
}

TEST(TavrinAppearanceMode, ApplyingSetsTheApplicationsOverrideAndSystemAfterDarkClearsIt) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop(time);
    auto& application = desktop.application();
    // dark sets the override to darkAqua, and the effective appearance follows it.
    applyAppearanceMode(TavrinAppearanceMode::dark, application);
    EXPECT_EQ(application.appearanceOverride(), platform::Appearance::darkAqua);
    EXPECT_EQ(application.effectiveAppearance(), platform::Appearance::darkAqua);
    applyAppearanceMode(TavrinAppearanceMode::light, application);
    EXPECT_EQ(application.appearanceOverride(), platform::Appearance::aqua);
    applyAppearanceMode(TavrinAppearanceMode::dark, application);
    // system after dark removes the override entirely (nullopt) rather than setting aqua.
    applyAppearanceMode(TavrinAppearanceMode::system, application);
    EXPECT_EQ(application.appearanceOverride(), std::nullopt);
}

} // namespace
} // namespace orvane
