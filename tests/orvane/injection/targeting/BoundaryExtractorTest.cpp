/*
 * Checks BoundaryExtractor, which sorts the text on both sides of the caret into BoundaryEvidence.
 * This covers the character on each side, what follows a run of spaces, what kind of text precedes
 * (sentence end, list marker, line start), the source, the line-prefix length and the value
 * length. Pure tests feed a whole value to evidenceFromText or a WindowedRead to
 * evidenceFromWindows. Desktop tests run extractBoundary on simulated fields: it reads the whole
 * value first, falls back to windowed reads around the caret, and gives unknownBoundary without a
 * readable caret. The last tests cover two corrections for chat composers.
 */
#include "orvane/injection/targeting/BoundaryExtractor.h"

#include "concurrency/Spawn.h"
#include "orvane/injection/targeting/InjectionMeasurement.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"

#include "PlanningTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using IL = ImmediateLeft;
using IR = ImmediateRight;
using SP = SemanticPrev;
using platform::AXError;
using platform::AXTextRange;

// Arguments follow the field order of BoundaryEvidence: left, right, right after spaces, preceding
// kind, source, line-prefix length and value length.
BoundaryEvidence boundaryEvidence(ImmediateLeft left, ImmediateRight right, std::optional<ImmediateRight> afterSpace,
                                  SemanticPrev prev, BoundarySource source, std::int64_t linePrefix,
                                  std::int64_t length) {
    return {left, right, afterSpace, prev, source, linePrefix, length};
}

// Fixes the source to currentValue, as for evidence taken from the whole value.
BoundaryEvidence valueEvidence(ImmediateLeft left, ImmediateRight right, std::optional<ImmediateRight> afterSpace,
                               SemanticPrev prev, std::int64_t linePrefix, std::int64_t length) {
    return boundaryEvidence(left, right, afterSpace, prev, BoundarySource::currentValue, linePrefix, length);
}

TEST(BoundaryExtractor, ClassifiesTheTextAroundTheCaretOfAKnownValue) {
    // Worked rows: "Shopping:\n> " at 12 starts its line at 10, giving prefix 2 and length 12. CR
    // LF left of the caret is whitespace, but a lone line feed is newline. A closing quote or
    // bracket after a full stop still gives sentenceTerminator as the preceding kind. "12) " is a
    // marker, but four digits are not. "ok 👍🏽" is 2+1+2+2=7 units. A caret past the end clamps to
    // 2, and a negative one clamps to 0, giving none and lineStart.
    const struct {
        const char* name;
        const char* text;
        std::int64_t caret;
        BoundaryEvidence expected;
    } cases[] = {
        {"empty value", "", 0, BoundaryEvidence::emptyField()},
        {"after a full stop", "Hello.", 6,
         valueEvidence(IL::sentenceTerminator, IR::eof, {}, SP::sentenceTerminator, 6, 6)},
        {"full stop inside a closing quotation mark", "Done.\"", 6,
         valueEvidence(IL::rightBindingPunctClose, IR::eof, {}, SP::sentenceTerminator, 6, 6)},
        {"full stop inside a closing bracket", "(Done.)", 7,
         valueEvidence(IL::rightBindingPunctClose, IR::eof, {}, SP::sentenceTerminator, 7, 7)},
        {"dash list marker", "- ", 2, valueEvidence(IL::whitespace, IR::eof, {}, SP::listMarker, 2, 2)},
        {"unchecked checkbox item", "- [ ] ", 6, valueEvidence(IL::whitespace, IR::eof, {}, SP::listMarker, 6, 6)},
        {"checked checkbox item", "* [x]", 5,
         valueEvidence(IL::rightBindingPunctClose, IR::eof, {}, SP::listMarker, 5, 5)},
        {"numbered marker", "12) ", 4, valueEvidence(IL::whitespace, IR::eof, {}, SP::listMarker, 4, 4)},
        {"four digits are no marker", "1234) ", 6,
         valueEvidence(IL::whitespace, IR::eof, {}, SP::continuationChar, 6, 6)},
        {"marker on the second line", "Shopping:\n> ", 12,
         valueEvidence(IL::whitespace, IR::eof, {}, SP::listMarker, 2, 12)},
        {"CR LF left of the caret is whitespace", "a\r\n", 3,
         valueEvidence(IL::whitespace, IR::eof, {}, SP::lineStart, 0, 3)},
        {"lone line feed", "a\nb", 2, valueEvidence(IL::newline, IR::continuationChar, {}, SP::lineStart, 0, 3)},
        {"carriage return on the right", "a\rb", 1,
         valueEvidence(IL::continuationChar, IR::newline, {}, SP::continuationChar, 1, 3)},
        {"spaces then a word", "word  next", 4,
         valueEvidence(IL::continuationChar, IR::whitespace, IR::continuationChar, SP::continuationChar, 4, 10)},
        {"spaces to the end", "word  ", 4,
         valueEvidence(IL::continuationChar, IR::whitespace, IR::eof, SP::continuationChar, 4, 6)},
        {"spaces then a line break", "word \nx", 4,
         valueEvidence(IL::continuationChar, IR::whitespace, IR::newline, SP::continuationChar, 4, 7)},
        {"quotation mark on the right", "say \"hi\"", 4,
         valueEvidence(IL::whitespace, IR::unknownAhead, {}, SP::continuationChar, 4, 8)},
        {"apostrophe on the right", "x'", 1,
         valueEvidence(IL::continuationChar, IR::unknownAhead, {}, SP::continuationChar, 1, 2)},
        {"closing guillemet on the right", "«да»", 3,
         valueEvidence(IL::continuationChar, IR::leftBindingPunctClose, {}, SP::continuationChar, 3, 4)},
        {"opening bracket on the right", "say(", 3,
         valueEvidence(IL::continuationChar, IR::rightBindingPunctOpen, {}, SP::continuationChar, 3, 4)},
        {"after an opening bracket", "(", 1,
         valueEvidence(IL::leftBindingPunctOpen, IR::eof, {}, SP::rightBindingPunctOpen, 1, 1)},
        {"after a comma", "Да, ", 3,
         valueEvidence(IL::continuationChar, IR::whitespace, IR::eof, SP::continuationChar, 3, 4)},
        {"after a tilde", "~", 1, valueEvidence(IL::unknown, IR::eof, {}, SP::unknown, 1, 1)},
        {"after an emoji with a skin tone", "ok 👍🏽", 7,
         valueEvidence(IL::continuationChar, IR::eof, {}, SP::continuationChar, 7, 7)},
        // Both neighbours are the emoji that contains the caret; the half pair before it means nothing as a line.
        {"inside a surrogate pair", "👍", 1,
         valueEvidence(IL::continuationChar, IR::continuationChar, {}, SP::unknown, 1, 2)},
        {"after a combining mark", "cafe\u0301", 5,
         valueEvidence(IL::continuationChar, IR::eof, {}, SP::continuationChar, 5, 5)},
        {"caret past the end is clamped", "ab", 10,
         valueEvidence(IL::continuationChar, IR::eof, {}, SP::continuationChar, 2, 2)},
        {"negative caret is clamped", "ab", -3, valueEvidence(IL::none, IR::continuationChar, {}, SP::lineStart, 0, 2)},
        {"after an ellipsis", "Well…", 5,
         valueEvidence(IL::sentenceTerminator, IR::eof, {}, SP::sentenceTerminator, 5, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row uses currentValue, so the value length is the full UTF-16 length of the text.
        EXPECT_EQ(BoundaryExtractor::evidenceFromText(c.text, c.caret, BoundarySource::currentValue), c.expected);
    }
}

TEST(BoundaryExtractor, ReadsLessFromWindowsThanFromTheWholeValue) {
    using Read = BoundaryExtractor::WindowedRead;
    // Rewrites only the source, so rows can reuse valueEvidence for window results.
    const auto windows = [](BoundaryEvidence e) {
        e.source = BoundarySource::parameterizedAX;
        return e;
    };
    // Window evidence carries a value length of 0, since the whole value was never read. Five
    // spaces fill the right window, so what follows them is unknownAhead. An empty right window is
    // eof only when the fourth field is true. A list marker counts only when a line prefix is
    // given; in the left window alone the preceding kind is unknown.
    const struct {
        const char* name;
        Read read;
        BoundaryEvidence expected;
    } cases[] = {
        {"five spaces on the right", Read{"hello", "     ", false, false, "hello", 5},
         windows(valueEvidence(IL::continuationChar, IR::whitespace, IR::unknownAhead, SP::continuationChar, 5, 0))},
        {"empty right window at the end", Read{"hello", "", false, true, "hello", 5},
         windows(valueEvidence(IL::continuationChar, IR::eof, {}, SP::continuationChar, 5, 0))},
        {"empty right window, end unknown", Read{"hello", "", false, false, "hello", 5},
         windows(valueEvidence(IL::continuationChar, IR::unknownAhead, {}, SP::continuationChar, 5, 0))},
        {"start of the value", Read{"", "Hello", true, false, "", 0},
         windows(valueEvidence(IL::none, IR::continuationChar, {}, SP::lineStart, 0, 0))},
        {"empty left window without a line start", Read{"", "Hello", false, false, std::nullopt, 0},
         windows(valueEvidence(IL::unknown, IR::continuationChar, {}, SP::unknown, 0, 0))},
        {"list marker in a prefix that reached the line start", Read{"\n- ", "x", true, true, "Items\n- ", 2},
         windows(valueEvidence(IL::whitespace, IR::continuationChar, {}, SP::listMarker, 2, 0))},
        {"list marker in the left window alone", Read{"- ", "x", false, true, std::nullopt, 2},
         windows(valueEvidence(IL::whitespace, IR::continuationChar, {}, SP::unknown, 2, 0))},
        {"sentence end in the left window", Read{"done.", "Next", false, false, std::nullopt, 5},
         windows(valueEvidence(IL::sentenceTerminator, IR::continuationChar, {}, SP::sentenceTerminator, 5, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoundaryExtractor::evidenceFromWindows(c.read), c.expected);
    }
}

// Members initialise in declaration order: the desktop needs time and the context needs the
// desktop.
class BoundaryExtractionOnTheDesktop : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    AXReadContext context{desktop.accessibility(), time};

    // Fills only element, application element, pid and bundle identifier; the other capture fields
    // keep their defaults.
    FocusedElementCapture captureOf(platform::sim::SimRunningApp& app, platform::sim::SimAXNode& node) {
        FocusedElementCapture capture;
        capture.element = desktop.accessibility().element(node);
        capture.application = desktop.accessibility().applicationElement(app.pid);
        capture.processIdentifier = app.pid;
        capture.bundleIdentifier = app.bundleIdentifier;
        return capture;
    }

    // The host defaults to nativeText, which decides how an unreadable empty field is treated.
    BoundaryEvidence extract(platform::sim::SimRunningApp& app, platform::sim::SimAXNode& node,
                             HostSurface host = HostSurface::nativeText) {
        return BoundaryExtractor::extractBoundary(context, captureOf(app, node), host);
    }
};

TEST_F(BoundaryExtractionOnTheDesktop, UsesTheWholeValueWhenItCanBeRead) {
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop, "Hello. World");
    editor.field.setSelection({6, 0});
    // Caret 6 sits after "Hello.", with a space then "World" on the right, so the right is
    // whitespace then continuationChar and the length is 12.
    EXPECT_EQ(extract(editor.app, editor.field), valueEvidence(IL::sentenceTerminator, IR::whitespace,
                                                               IR::continuationChar, SP::sentenceTerminator, 6, 12));
}

TEST_F(BoundaryExtractionOnTheDesktop, TakesAnEmptyValueWithTheCaretAtZeroAsAnEmptyField) {
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop, "");
    EXPECT_EQ(extract(editor.app, editor.field), BoundaryEvidence::emptyField());
}

TEST_F(BoundaryExtractionOnTheDesktop, SeesTheBrowsersTrailingNewlineArtefactAsALineBreakAhead) {
    auto page = platform::sim::fixtures::browserPageField(desktop);
    page.field.setValue("Dear team,");
    // "Dear team," is 10 units, yet the evidence gives length 11 and a newline on the right: the
    // simulated browser field reports a trailing line feed, and the extractor keeps it as a line
    // break ahead.
    EXPECT_EQ(extract(page.app, page.field, HostSurface::unknown),
              valueEvidence(IL::continuationChar, IR::newline, {}, SP::continuationChar, 10, 11));
}

TEST_F(BoundaryExtractionOnTheDesktop, ReadsAnEchoedPlaceholderAsTheValue) {
    auto chat = platform::sim::fixtures::webRuntimeChat(desktop);
    chat.ax.setDark(false);
    // With the caret at 0 the echoed placeholder is read as a 16-unit value, so the left is none
    // and the preceding kind is lineStart.
    chat.composer.setSelection({0, 0});
    // The placeholder echo is recognised from the field snapshot, not here: the boundary describes what was read.
    EXPECT_EQ(extract(chat.app, chat.composer, HostSurface::electronChatComposer),
              valueEvidence(IL::none, IR::continuationChar, {}, SP::lineStart, 0, 16));
}

TEST_F(BoundaryExtractionOnTheDesktop, FallsBackToWindowsAroundTheCaretWhenTheValueIsUnreadable) {
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop, "Hello world, again");
    editor.field.setSelection({5, 0}).failAttribute("AXValue", AXError::cannotComplete);
    // The value read fails, so caret 5 of "Hello world, again" is classified from windows. The
    // right window starts with a space before "worl", and the value length is 0.
    EXPECT_EQ(extract(editor.app, editor.field),
              boundaryEvidence(IL::continuationChar, IR::whitespace, IR::continuationChar, SP::continuationChar,
                               BoundarySource::parameterizedAX, 5, 0));

    const auto read = BoundaryExtractor::windowedRead(context, desktop.accessibility().element(editor.field), 5);
    ASSERT_TRUE(read);
    // windowedRead returns five units on each side of caret 5, with both flags false and the left
    // text repeated as the prefix.
    EXPECT_EQ(*read, (BoundaryExtractor::WindowedRead{"Hello", " worl", false, false, "Hello", 5}));
}

TEST_F(BoundaryExtractionOnTheDesktop, FindsTheLineStartInAPrefixWindowWithALineBreak) {
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop, "Shopping list:\n- milk and more");
    editor.field.setSelection({17, 0}).failAttribute("AXValue", AXError::cannotComplete);
    // Left window "t:\n- ", prefix "Shopping list:\n- " reached the line start and holds a list marker.
    EXPECT_EQ(extract(editor.app, editor.field),
              boundaryEvidence(IL::whitespace, IR::continuationChar, {}, SP::listMarker,
                               BoundarySource::parameterizedAX, 2, 0));
}

TEST_F(BoundaryExtractionOnTheDesktop, TakesAnUnreadableNativeFieldWithNoCharactersAndTheCaretAtZeroAsEmpty) {
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop, "");
    editor.field.failAttribute("AXValue", AXError::cannotComplete);
    // An unreadable native field with no characters and the caret at 0 reads as empty for both
    // native hosts, but as unknown for the Electron chat composer host.
    EXPECT_EQ(extract(editor.app, editor.field, HostSurface::nativeText), BoundaryEvidence::emptyField());
    EXPECT_EQ(extract(editor.app, editor.field, HostSurface::nativeChatComposer), BoundaryEvidence::emptyField());
    EXPECT_EQ(extract(editor.app, editor.field, HostSurface::electronChatComposer),
              BoundaryEvidence::unknownBoundary());
}

TEST_F(BoundaryExtractionOnTheDesktop, KnowsNothingWithoutAReadableCaret) {
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop, "Some text");
    editor.field.failAttribute("AXSelectedTextRange", AXError::noValue);
    // Without a selection range there is no caret to classify, even when the value is readable,
    // and the same holds when the value is empty.
    EXPECT_EQ(extract(editor.app, editor.field), BoundaryEvidence::unknownBoundary());

    auto empty = platform::sim::fixtures::nativeTextEditor(desktop, "");
    empty.field.failAttribute("AXSelectedTextRange", AXError::noValue);
    EXPECT_EQ(extract(empty.app, empty.field), BoundaryEvidence::unknownBoundary());
}

TEST_F(BoundaryExtractionOnTheDesktop, KnowsNothingWhenNeitherTheValueNorTheWindowsCanBeRead) {
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop, "Some text");
    editor.field.setSelection({4, 0})
        .failAttribute("AXValue", AXError::cannotComplete)
        .failAttribute("AXStringForRange", AXError::cannotComplete);
    // With both the whole value and the ranged string reads failing, nothing is left to classify.
    EXPECT_EQ(extract(editor.app, editor.field), BoundaryEvidence::unknownBoundary());
}

TEST_F(BoundaryExtractionOnTheDesktop, MakesAtMostSevenAccessibilityReads) {
    auto editor = platform::sim::fixtures::nativeTextEditor(desktop, "Some text here");
    editor.field.setSelection({4, 0})
        .failAttribute("AXValue", AXError::cannotComplete)
        .failAttribute("AXStringForRange", AXError::cannotComplete);
    // The measurement counts accessibility reads made inside measure, using the same virtual time.
    InjectionMeasurement measurement(time);
    auto capture = captureOf(editor.app, editor.field);
    std::optional<BoundaryEvidence> found;
    // Wrapping the call in a coroutine lets measure observe it; runUntilIdle then drives virtual
    // time until the spawned task has finished.
    auto work = [&]() -> concurrency::Task<void> {
        found = BoundaryExtractor::extractBoundary(context, capture, HostSurface::nativeText);
        co_return;
    };
    concurrency::spawn(time.main(), measurement.measure(work()));
    time.runUntilIdle();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, BoundaryEvidence::unknownBoundary());
    EXPECT_GT(measurement.recorder()->totals().count, 0);
    // This path tries every fallback and fails, so it bounds the most reads one extraction makes:
    // more than none, at most seven.
    EXPECT_LE(measurement.recorder()->totals().count, 7);
}

TEST(BoundaryCorrections, TurnsANumberSplitFromItsMarkerIntoAListMarker) {
    // Observes evidence at the caret from the whole value, then asks the correction whether the
    // caret split a number from its marker.
    const auto corrected = [](HostSurface host, std::string value, std::int64_t caret) {
        const auto observed = BoundaryExtractor::evidenceFromText(value, caret, BoundarySource::currentValue);
        return numberedMarkerSplitCorrection(host, value, AXTextRange{caret, 0}, observed);
    };
    const auto chat = HostSurface::electronChatComposer;

    // In "1." the caret at 1 lies between "1" and ".", so the correction marks the preceding kind
    // as listMarker and keeps the "." on the right as closing punctuation.
    const auto applied = corrected(chat, "1.", 1);
    EXPECT_TRUE(applied.applied);
    EXPECT_EQ(applied.evidence.semanticPrev, SemanticPrev::listMarker);
    EXPECT_EQ(applied.evidence.immediateRight, ImmediateRight::leftBindingPunctClose);

    EXPECT_TRUE(corrected(chat, "Items:\n12)", 9).applied);
    // A slash is no closing punctuation, so the evidence right of "3" never asks for the correction.
    EXPECT_FALSE(corrected(chat, "3/", 1).applied);
    EXPECT_FALSE(corrected(HostSurface::nativeText, "1.", 1).applied);
    // Four digits, a comma, a letter before the number or a caret at the end each give no split
    // marker.
    EXPECT_FALSE(corrected(chat, "1234.", 4).applied);
    EXPECT_FALSE(corrected(chat, "1,", 1).applied);
    EXPECT_FALSE(corrected(chat, "a1.", 2).applied);
    EXPECT_FALSE(corrected(chat, "1.", 2).applied); // caret at the end: nothing split

    const auto observed = BoundaryExtractor::evidenceFromText("1.", 1, BoundarySource::currentValue);
    // The correction also needs a value, a selection and evidence whose source is currentValue;
    // windowed evidence is left alone.
    EXPECT_FALSE(numberedMarkerSplitCorrection(chat, std::nullopt, AXTextRange{1, 0}, observed).applied);
    EXPECT_FALSE(numberedMarkerSplitCorrection(chat, "1.", std::nullopt, observed).applied);
    auto windowed = observed;
    windowed.source = BoundarySource::parameterizedAX;
    EXPECT_FALSE(numberedMarkerSplitCorrection(chat, "1.", AXTextRange{1, 0}, windowed).applied);
}

TEST(BoundaryCorrections, MovesACaretReportedBeforeAJustTypedLineBreakToTheEnd) {
    // A caret reported before a just-typed line break is moved to the end of the value. When it
    // moves, the evidence equals that at the UTF-16 length. nearTail marks moves over a few
    // characters before the break, as in "Items ab\n- x" from 6. A line break with no marker,
    // paragraph break or full stop after it stays put. So does ordinary text, a break too far on
    // or a caret at 0.
    const struct {
        const char* name;
        const char* value;
        std::int64_t caret;
        bool applied;
        bool nearTail;
    } cases[] = {
        {"full stop and line break", "Hello.\n", 5, true, false},
        {"line break and list marker", "Plan:\n- ", 5, true, false},
        {"line break and numbered marker", "Plan:\n2. ", 5, true, false},
        {"paragraph break", "Hello\n\nx", 5, true, false},
        {"a few characters before a list marker", "Items ab\n- x", 6, true, true},
        {"paragraph break further on", "Hi abc\n\nmore", 3, true, true},
        {"short tail without terminator", "Hello\n", 5, false, false},
        {"short tail of two line breaks", "Hi\n\n", 2, false, false},
        {"ordinary text after the caret", "Hello world", 5, false, false},
        {"paragraph break too far on", "Hi there friend\n\nx", 2, false, false},
        {"caret at the start", "\n\nx", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto observed = BoundaryExtractor::evidenceFromText(c.value, c.caret, BoundarySource::currentValue);
        const auto result =
            postEnterBoundaryCorrection(HostSurface::electronChatComposer, c.value, AXTextRange{c.caret, 0}, observed);
        EXPECT_EQ(result.applied, c.applied);
        EXPECT_EQ(result.nearTailMatch, c.nearTail);
        if (c.applied) {
            // Measured in UTF-16 units to match caret positions, so the expected evidence is that
            // at the true end of the value.
            const auto length = static_cast<std::int64_t>(utf16FromUtf8(c.value).size());
            EXPECT_EQ(result.evidence,
                      BoundaryExtractor::evidenceFromText(c.value, length, BoundarySource::currentValue));
        } else {
            EXPECT_EQ(result.evidence, observed);
        }
    }

    // "Hello.\n" with the caret at 5 moves to 7. The corrected left is the newline and the
    // preceding kind is lineStart; the correction applies only on the Electron chat composer, not
    // on native text.
    const auto afterEnter = BoundaryExtractor::evidenceFromText("Hello.\n", 5, BoundarySource::currentValue);
    const auto corrected =
        postEnterBoundaryCorrection(HostSurface::electronChatComposer, "Hello.\n", AXTextRange{5, 0}, afterEnter);
    EXPECT_EQ(corrected.evidence.immediateLeft, ImmediateLeft::newline);
    EXPECT_EQ(corrected.evidence.semanticPrev, SemanticPrev::lineStart);
    EXPECT_FALSE(
        postEnterBoundaryCorrection(HostSurface::nativeText, "Hello.\n", AXTextRange{5, 0}, afterEnter).applied);
}

} // namespace
} // namespace orvane
