#include "orvane/session/components/TranscriptBuilder.h"

#include "orvane/session/rules/TranscriptText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

struct TranscriptJoinCase {
    std::vector<std::string> appended;
    std::string joined;
    std::size_t segments;
};

TEST(TranscriptBuilder, JoinsSegmentsWithOneSpaceOnlyWhereNoneMeets) {
    const std::vector<TranscriptJoinCase> cases = {
        {{"привет", "мир"}, "привет мир", 2},
        {{"привет ", "мир"}, "привет мир", 2},
        {{"привет", " мир"}, "привет мир", 2},
        {{"one\n", "two"}, "one two", 2},         // trailing line break trimmed, so a space is needed
        {{"\n\none\n", "\ntwo\n"}, "one two", 2}, // only line breaks are trimmed from the ends
        {{" one ", "two"}, " one two", 2},        // spaces at the ends stay
        {{"   \n\t ", "word"}, "word", 1},        // a blank text adds no segment
        {{"", "word", ""}, "word", 1},
        {{"a\u00A0", "b"}, "a\u00A0b", 2}, // a no-break space is white space
        {{}, "", 0},
    };
    for (const auto& testCase : cases) {
        TranscriptBuilder builder;
        for (const auto& text : testCase.appended) {
            builder.append(text);
        }
        EXPECT_EQ(builder.joined(), testCase.joined);
        EXPECT_EQ(builder.segments().size(), testCase.segments) << testCase.joined;
    }
}

TEST(TranscriptBuilder, ClearingForgetsEverySegment) {
    TranscriptBuilder builder;
    builder.append("first");
    builder.clear();
    builder.append("second");
    EXPECT_EQ(builder.joined(), "second");
}

TEST(TranscriptWordCount, CountsRunsOfNonBlankCharacters) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {" \n\t \r\n ", 0},
        {"слово", 1},
        {"  два   слова  ", 2},
        {"one\ntwo\tthree", 3},
        {"a\u2003b\u00A0c", 3}, // em space and no-break space separate words
        {"it's well-known", 2},
    };
    for (const auto& [text, words] : cases) {
        EXPECT_EQ(transcriptWordCount(text), words) << text;
    }
}

} // namespace
} // namespace orvane
