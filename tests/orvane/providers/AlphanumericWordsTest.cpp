/*
 * Tests cover splitting text into runs of Unicode letters and numbers, and the scalar scan that
 * reports any character outside a caller's set. Together they fix where boundaries fall, how empty
 * pieces and a split limit interact, and how ill-formed UTF-8 is treated.
 */
#include "orvane/providers/AlphanumericWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

// Copies each piece into an owned string, so whole results can be compared with the expected
// vectors.
std::vector<std::string> wordsOf(std::string_view text, std::size_t maxSplits, bool omittingEmpty) {
    std::vector<std::string> words;
    for (auto piece : splitIntoAlphanumericWords(text, maxSplits, omittingEmpty))
        words.emplace_back(piece);
    return words;
}

} // namespace

TEST(AlphanumericWords, SplitsAtEveryCharacterThatIsNeitherLetterNorNumber) {
    struct Case {
        const char* text;
        std::size_t maxSplits;
        bool omittingEmpty;
        std::vector<std::string> words;
    };
    // The largest size_t stands for no limit on the number of splits.
    const auto unlimited = std::numeric_limits<std::size_t>::max();
    // Once the split limit is used up, the rest of the text stays in one final piece, separators
    // and all. For example, "a b c" with one split gives "a" and "b c". Empty input gives no
    // pieces when they are omitted and one empty piece when they are kept.
    const Case cases[] = {
        {"x-auth--token", unlimited, true, {"x", "auth", "token"}},
        {"x-auth--token", unlimited, false, {"x", "auth", "", "token"}},
        {"-a-", unlimited, false, {"", "a", ""}},
        {"Пароль_ключ٣", unlimited, true, {"Пароль", "ключ٣"}}, // Cyrillic letters and Arabic-Indic digits
        {"myApiKey", unlimited, true, {"myApiKey"}},            // letter case is no boundary
        {"a b c", 1, true, {"a", "b c"}},
        {"--a b", 1, true, {"a", "b"}}, // dropped empty pieces do not count as splits
        {"a b", 0, true, {"a b"}},
        {"", unlimited, true, {}},
        {"", unlimited, false, {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordsOf(c.text, c.maxSplits, c.omittingEmpty), c.words) << c.text;
}

TEST(AlphanumericWords, FindsAScalarOutsideASet) {
    auto digits = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    // Empty input has no character outside any set, so it reports false.
    EXPECT_FALSE(containsCharacterOutside("0123", digits));
    EXPECT_FALSE(containsCharacterOutside("", digits));
    EXPECT_TRUE(containsCharacterOutside("01a", digits));
    EXPECT_TRUE(containsCharacterOutside("0\xff", digits)); // ill-formed bytes are U+FFFD
}
