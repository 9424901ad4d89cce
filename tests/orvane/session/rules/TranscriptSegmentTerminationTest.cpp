/*
 * Checks terminatedTranscriptSegment and endsWithTerminalPunctuation against a table of inputs. A
 * segment is first trimmed of whitespace, including no-break and ideographic spaces. It is then
 * closed with ". " unless it already ends in terminal punctuation or is flagged incomplete, and is
 * always followed by one space. Blank input yields "".
 */
#include "orvane/session/rules/TranscriptSegmentTermination.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

// One row: the raw segment, the incomplete flag passed through unchanged, and the exact text
// expected back.
struct SegmentTerminationCase {
    std::string text;
    bool trailingIncomplete;
    std::string expected;
};

// "(so. ) " shows the trailing space is trimmed and one space put back. "»" and ":)" show that
// closing marks or symbols on their own do not count as an ending.
const SegmentTerminationCase kSegmentTerminationCases[] = {
    {"привет", false, "привет. "},
    {"как дела?", false, "как дела? "},
    {"Вот так!", false, "Вот так! "},
    {"и так далее…", false, "и так далее… "},
    {"(это всё.)", false, "(это всё.) "},
    {"«Ёлка.»", false, "«Ёлка.» "},
    {"он сказал «ёлка»", false, "он сказал «ёлка». "},
    {"он сказал \"стоп.\"", false, "он сказал \"стоп.\" "},
    {"it's 'done.'", false, "it's 'done.' "},
    {"[да.]", false, "[да.] "},
    {"{ok!}", false, "{ok!} "},
    {"quoted \u201Cend.\u201D", false, "quoted \u201Cend.\u201D "},
    {"single \u2018end?\u2019", false, "single \u2018end?\u2019 "},
    {"(so. ) ", false, "(so. ) "},
    {"   ", false, ""},
    {"", false, ""},
    {"\u00A0\u3000", false, ""},
    {"слово", true, "слово "},
    {"\n\nстрока\n", false, "строка. "},
    {"  два слова  ", false, "два слова. "},
    {"число 3", false, "число 3. "},
    {"smile :)", false, "smile :). "},
    {"»", false, "». "},
};

} // namespace

TEST(TranscriptSegmentTermination, TerminatesTrimsAndSpacesEachSegment) {
    for (const auto& c : kSegmentTerminationCases) {
        EXPECT_EQ(terminatedTranscriptSegment(c.text, c.trailingIncomplete), c.expected)
            << "text: \"" << c.text << "\" incomplete: " << c.trailingIncomplete;
    }
}

TEST(TranscriptSegmentTermination, TerminalPunctuationLooksPastClosingMarksAndSpaceOnly) {
    EXPECT_TRUE(endsWithTerminalPunctuation("готово.)\n"));
    EXPECT_TRUE(endsWithTerminalPunctuation("а?» ) "));
    // The two literals join into ".x": a letter after the stop means the text no longer ends in
    // it.
    EXPECT_FALSE(endsWithTerminalPunctuation("."
                                             "x"));
    EXPECT_FALSE(endsWithTerminalPunctuation(")))"));
    EXPECT_FALSE(endsWithTerminalPunctuation("конец;"));
    EXPECT_FALSE(endsWithTerminalPunctuation("\u3002")); // an ideographic full stop is not one of ours
}
