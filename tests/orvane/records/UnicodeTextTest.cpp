/*
 * Tests the unicode helpers: grapheme counting and prefixes, canonical equality, full case
 * mappings, alphanumeric classification and scalar decoding. A brute-force test checks the ASCII
 * path, which avoids the break iterator, against ICU's root-locale character break iterator on
 * thousands of short strings.
 */
#include "orvane/records/UnicodeText.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>

#include <memory>
#include <vector>

namespace orvane {
namespace {

// Where ICU's character break iterator `it` puts the boundaries of ASCII text (one UTF-16 unit per byte), after the
// start.
std::vector<std::int32_t> icuAsciiBoundaries(icu::BreakIterator& it, const std::string& text) {
    // For ASCII each byte becomes one UTF-16 unit, so the boundaries double as byte offsets into
    // text.
    const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(text);
    it.setText(utf16);
    std::vector<std::int32_t> boundaries;
    // first() sits at offset 0, which is skipped. Each next() up to DONE ends one grapheme, so the
    // vector's size is the grapheme count and boundaries[k-1] is the byte length of the first k
    // graphemes.
    it.first();
    for (auto next = it.next(); next != icu::BreakIterator::DONE; next = it.next())
        boundaries.push_back(next);
    return boundaries;
}

TEST(UnicodeText, CountsUserPerceivedCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"ASCII", "abc", 3},
        {"Cyrillic", "Ёлка", 4},
        {"emoji with skin tone", "👋🏽", 1},
        {"family ZWJ sequence", "👨‍👩‍👧", 1},
        {"flag", "🇷🇺", 1},
        {"letter with combining acute", "e\u0301", 1},
        {"letter with two combining marks", "a\u0308\u0301b", 2},
        {"CRLF is one", "\r\n", 1},
        {"LF CR is two", "\n\r", 2},
        {"ASCII before a combining mark", "ab\u0301", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unicode::graphemeCount(c.text), c.count);
    }
}

// ASCII text is counted and cut without the break iterator: every two ASCII characters and every run of carriage
// returns and line feeds around a third must break where ICU breaks them.
TEST(UnicodeText, CountsAndCutsASCIIAsTheBreakIteratorDoes) {
    // All 128 × 128 = 16384 pairs, including NUL and the control characters.
    std::vector<std::string> texts;
    for (int a = 0; a < 0x80; ++a)
        for (int b = 0; b < 0x80; ++b)
            texts.push_back({static_cast<char>(a), static_cast<char>(b)});
    // 3 × 5 × 5 = 75 mixes of line breaks around a CR, an LF or a letter.
    for (const char* line : {"\r", "\n", "x"})
        for (const char* before : {"\r", "\n", "\r\n", "\n\r", ""})
            for (const char* after : {"\r", "\n", "\r\n", "\n\r", ""})
                texts.push_back(std::string(before) + line + after);
    // Longer runs of CRLF and lone CR between ordinary text.
    texts.push_back("version 0.1.0\r\n\r\n\rend\n");
    UErrorCode status = U_ZERO_ERROR;
    // Created once and reused for every text. The root locale keeps locale tailoring out of the
    // comparison.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    for (const auto& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const auto boundaries = icuAsciiBoundaries(*it, text);
        ASSERT_EQ(unicode::graphemeCount(text), boundaries.size());
        // Checks every prefix length. Asking for one grapheme more than exists must return the
        // whole text.
        for (std::size_t count = 1; count <= boundaries.size(); ++count)
            ASSERT_EQ(unicode::graphemePrefix(text, count),
                      text.substr(0, static_cast<std::size_t>(boundaries[count - 1])));
        ASSERT_EQ(unicode::graphemePrefix(text, boundaries.size() + 1), text);
    }
}

TEST(UnicodeText, PrefixesNeverSplitAUserPerceivedCharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
        std::string prefix;
    };
    // Counts above the total give the whole text, and 0 gives an empty string.
    const std::vector<Case> cases = {
        {"shorter than the count", "abc", 5, "abc"},
        {"exactly the count", "abc", 3, "abc"},
        {"nothing taken", "abc", 0, ""},
        {"Cyrillic", "Ёлка", 2, "Ёл"},
        {"emoji with skin tone kept whole", "👋🏽a", 1, "👋🏽"},
        {"combining mark stays with its letter", "e\u0301x", 1, "e\u0301"},
        {"CRLF kept whole", "\r\nab", 1, "\r\n"},
        {"ASCII letter keeps a later combining mark", "ae\u0301x", 2, "ae\u0301"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unicode::graphemePrefix(c.text, c.count), c.prefix);
    }
}

TEST(UnicodeText, ComparesByCanonicalEquivalence) {
    EXPECT_TRUE(unicode::canonicallyEqual("Caf\u00e9", "Cafe\u0301"));
    EXPECT_TRUE(unicode::canonicallyEqual("\u0419", "\u0418\u0306")); // Й precomposed and decomposed
    // The ligature is only compatibility-equivalent to "fi", not canonically equivalent, so the
    // two compare unequal.
    EXPECT_FALSE(unicode::canonicallyEqual("\ufb01", "fi"));          // compatibility only
    EXPECT_FALSE(unicode::canonicallyEqual("word", "Word"));
    EXPECT_TRUE(unicode::canonicallyEqual("", ""));
}

TEST(UnicodeText, LowercasesWithFullMappings) {
    EXPECT_EQ(unicode::lowercased("ПРИВЕТ Ёж"), "привет ёж");
    EXPECT_EQ(unicode::lowercased("ΟΔΟΣ"), "οδος");
    EXPECT_EQ(unicode::lowercased("\u0130"), "i\u0307");
    EXPECT_EQ(unicode::lowercased("👋🏽 ABC"), "👋🏽 abc");
}

TEST(UnicodeText, UppercasesWithFullMappingsAndNoLocaleRules) {
    EXPECT_EQ(unicode::uppercased("k"), "K");
    EXPECT_EQ(unicode::uppercased("привет ёж"), "ПРИВЕТ ЁЖ");
    // ß becomes two letters, so uppercasing can lengthen a string.
    EXPECT_EQ(unicode::uppercased("straße"), "STRASSE");
    EXPECT_EQ(unicode::uppercased("i"), "I"); // no Turkish dotted capital
    EXPECT_EQ(unicode::uppercased("1;"), "1;");
}

TEST(UnicodeText, ClassifiesAlphanumericScalars) {
    // A combining mark and an Arabic-Indic digit count as alphanumeric, while an emoji and a
    // no-break space do not.
    for (char32_t c : {U'a', U'Z', U'7', U'ж', U'\u0301', U'\u0663'}) {
        EXPECT_TRUE(unicode::isAlphanumeric(c)) << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : {U' ', U'.', U'-', U'/', U'\U0001F44B', U'\u00a0'}) {
        EXPECT_FALSE(unicode::isAlphanumeric(c)) << static_cast<std::uint32_t>(c);
    }
}

TEST(UnicodeText, DecodesScalarsAndReplacesIllFormedBytes) {
    std::vector<char32_t> scalars;
    // The input is a, a two-byte sequence, a lone 0xFF byte and a four-byte sequence. The callback
    // returns true to keep going, and the bad byte becomes exactly one U+FFFD.
    unicode::everyScalar(std::string("a\xd0\xb6\xff\xf0\x9f\x91\x8b"), [&](char32_t c) {
        scalars.push_back(c);
        return true;
    });
    EXPECT_EQ(scalars, (std::vector<char32_t>{U'a', U'ж', 0xFFFD, U'\U0001F44B'}));
}

} // namespace
} // namespace orvane
