/*
 * Checks how one UTF-8 string's code-point positions map to UTF-16 unit positions and back, and
 * how charactersOf slices it by code points. In kOffsetsText the face takes two units, so from it
 * on the two kinds of offset differ by one.
 */
#include "platform/linux/atspi/AtspiTextOffsets.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::platform::linux_host {
namespace {

// "e" + COMBINING ACUTE ACCENT, a face outside the Basic Multilingual Plane, Cyrillic "ж", "x".
const std::string kOffsetsText = "e\u0301\U0001F600\u0436x";

TEST(AtspiTextOffsets, CountsCharactersAndUtf16UnitsOfTheSameText) {
    EXPECT_EQ(characterCount(kOffsetsText), 5);
    EXPECT_EQ(utf16Length(kOffsetsText), 6);
    EXPECT_EQ(characterCount(""), 0);
    EXPECT_EQ(utf16Length(""), 0);
}

TEST(AtspiTextOffsets, ConvertsEveryCharacterBoundaryBothWays) {
    struct Case {
        std::int64_t characters;
        std::int64_t units;
    };
    // Each pair is one boundary. Character 3 sits at unit 4 because the face before it takes two
    // units.
    for (const auto& [characters, units] : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{4, 5}, Case{5, 6}}) {
        EXPECT_EQ(utf16OffsetOfCharacter(kOffsetsText, characters), units) << characters;
        EXPECT_EQ(characterOffsetOfUtf16(kOffsetsText, units), characters) << units;
    }
}

TEST(AtspiTextOffsets, AnOffsetInsideASurrogatePairRoundsDownAndOneOutsideTheTextHasNone) {
    EXPECT_EQ(characterOffsetOfUtf16(kOffsetsText, 3), 2); // between the face's two halves
    EXPECT_EQ(characterOffsetOfUtf16(kOffsetsText, 7), std::nullopt);
    EXPECT_EQ(characterOffsetOfUtf16(kOffsetsText, -1), std::nullopt);
    // Unlike the unit lookup above, a character offset past the end is not refused: it clamps to
    // the full length of 6 units.
    EXPECT_EQ(utf16OffsetOfCharacter(kOffsetsText, 40), 6);
}

TEST(AtspiTextOffsets, SlicesByCharactersNeverSplittingOne) {
    // The range is [start, end) in characters, so 1..3 is the accent and the face. An end past 5
    // clamps, a start after the end gives an empty slice, and a negative start clamps to 0.
    EXPECT_EQ(charactersOf(kOffsetsText, 1, 3), "\u0301\U0001F600");
    EXPECT_EQ(charactersOf(kOffsetsText, 2, 3), "\U0001F600");
    EXPECT_EQ(charactersOf(kOffsetsText, 4, 9), "x");
    EXPECT_EQ(charactersOf(kOffsetsText, 3, 1), "");
    EXPECT_EQ(charactersOf(kOffsetsText, -2, 1), "e");
}

TEST(AtspiTextOffsets, AnIllFormedByteCountsAsOneCharacterOfOneUnit) {
    // The literal is split so that the b is not read as part of the greedy \x9F hex escape. The
    // five bytes are a, F0, 9F, b, C3: the cut-short lead sequence F0 9F and the lone C3 each
    // count as one character of one unit.
    const std::string broken = "a\xF0\x9F"
                               "b\xC3";
    EXPECT_EQ(characterCount(broken), 5);
    EXPECT_EQ(utf16Length(broken), 5);
    EXPECT_EQ(charactersOf(broken, 3, 4), "b");
}

} // namespace
} // namespace orvane::platform::linux_host
