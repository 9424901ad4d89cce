/*
 * Checks the text helpers. Trimming drops Unicode white space and line breaks from both ends but
 * keeps inner spaces and the zero-width space. UTF-8 validation refuses malformed sequences. The
 * lowercase-hex and set-membership checks are case-sensitive. The version check accepts only ASCII
 * letters, digits, dot, underscore, plus and hyphen.
 */
#include "orvane/foundation/TextChecks.h"

#include <gtest/gtest.h>

namespace {

TEST(TextChecks, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEndsOnly) {
    // The inner space of "a b" survives. Empty input stays empty. Text that is not valid UTF-8 is
    // still trimmed, but only of ASCII blanks.
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\r\v\fa\n", "a"},
        {"\u00A0\u2003x\u3000\u2029", "x"},
        {"\u0085\u202F\u205F\u1680", ""},
        {"\u200Bx", "\u200Bx"}, // a zero-width space is not white space
        {"Привет мир ", "Привет мир"},
        {"", ""},
        {"\xFF  ", "\xFF"}, // not UTF-8: only ASCII blanks go
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(orvane::trimmedWhitespaceAndNewlines(input), expected) << input;
    }
    // isBlank accepts the same white space as trimming, including the no-break space, and any
    // visible mark such as a dot makes text non-blank.
    EXPECT_TRUE(orvane::isBlank(" \n\u00A0"));
    EXPECT_FALSE(orvane::isBlank(" . "));
}

TEST(TextChecks, Utf8ValidityRefusesMalformedSequences) {
    EXPECT_TRUE(orvane::isValidUtf8("plain ascii"));
    EXPECT_TRUE(orvane::isValidUtf8("эмодзи 👍🏽"));
    // Every entry is malformed and must be refused. PrintToString shows the escaped bytes of a
    // failing entry.
    const char* invalid[] = {"\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE2\x82"};
    for (const char* text : invalid) {
        EXPECT_FALSE(orvane::isValidUtf8(text)) << testing::PrintToString(text);
    }
}

TEST(TextChecks, LowercaseHexAndSetMembership) {
    EXPECT_FALSE(orvane::containsNonLowercaseHex("0123456789abcdef"));
    // Empty text holds no foreign character, so it counts as lowercase hex.
    EXPECT_FALSE(orvane::containsNonLowercaseHex(""));
    EXPECT_TRUE(orvane::containsNonLowercaseHex("abcdeF"));
    EXPECT_TRUE(orvane::containsNonLowercaseHex("abcg"));
    const std::set<std::string, std::less<>> set{"com.apple.Safari", "org.mozilla.firefox"};
    EXPECT_TRUE(orvane::stringSetContains("com.apple.Safari", set));
    // Membership needs the exact string: a copy that differs only in letter case is not found.
    EXPECT_FALSE(orvane::stringSetContains("com.apple.safari", set));
}

TEST(TextChecks, VersionCharactersAreAsciiLettersDigitsAndFourMarks) {
    const struct {
        const char* text;
        bool foreign;
    } cases[] = {
        {"", false},
        {"1.4.2", false},
        {"2026.1_beta+build-7", false},
        {"ABCxyz0189", false},
        {"1.4 beta", true},       // a space
        {"1,4", true},            // a comma
        {"1.4/2", true},          // a slash
        {"v\xC3\xA9rsion", true}, // a non-ASCII letter
        {"\xD0\xB2\xD0\xB5\xD1\x80", true},
        {"1.4\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvane::containsNonVersionCharacter(c.text), c.foreign) << testing::PrintToString(c.text);
    }
}

} // namespace
