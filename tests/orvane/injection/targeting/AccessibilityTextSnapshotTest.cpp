/*
 * Checks the judgements AccessibilityTextSnapshot makes about a text field. It tells whether the
 * value only echoes a placeholder and what value and caret a correct insertion should leave. It
 * also gives the FieldEvidence and SelectionEvidence for a field, and says when it can offer
 * BoundaryEvidence. Each test builds snapshots by hand, filling only the fields a case needs, and
 * runs table rows under SCOPED_TRACE so a failure names its row. Positions and lengths are in
 * UTF-16 units, as the Cyrillic, emoji and surrogate-pair rows show.
 */
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::AXTextRange;

// Sets only value, selection and placeholder; every other field keeps its default, so the
// character count, visible range and selected text stay unset.
AccessibilityTextSnapshot snapshotOf(std::optional<std::string> value, std::optional<AXTextRange> selection,
                                     std::optional<std::string> placeholder = std::nullopt) {
    AccessibilityTextSnapshot snapshot;
    snapshot.currentValue = std::move(value);
    snapshot.selectedRange = selection;
    snapshot.placeholderValue = std::move(placeholder);
    return snapshot;
}

TEST(AccessibilityTextSnapshot, RecognisesAValueThatOnlyEchoesThePlaceholder) {
    // Surrounding whitespace is ignored in the comparison, so "  Message #general\n" still matches
    // the placeholder "Message #general".
    EXPECT_TRUE(snapshotOf("  Message #general\n", std::nullopt, "Message #general").valueEqualsPlaceholder());
    EXPECT_TRUE(snapshotOf("Message #general", AXTextRange{7, 0}, "Message #general").valueIsPlaceholder());
    EXPECT_FALSE(snapshotOf("Message #general!", std::nullopt, "Message #general").valueEqualsPlaceholder());
    // A placeholder of only whitespace never matches, even an identical value, and a missing
    // placeholder or a missing value always gives false.
    EXPECT_FALSE(snapshotOf("  ", std::nullopt, "  ").valueEqualsPlaceholder());
    EXPECT_FALSE(snapshotOf("Hello", std::nullopt, std::nullopt).valueEqualsPlaceholder());
    EXPECT_FALSE(snapshotOf(std::nullopt, std::nullopt, "Hello").valueEqualsPlaceholder());
}

TEST(AccessibilityTextSnapshot, RecognisesTheFollowUpPromptOnlyWithTheCaretAtTheStart) {
    // No row has a placeholder attribute, so the prompt is known from the value alone. Case and
    // surrounding spaces are ignored and two wordings are accepted. The selection must be exactly
    // {0, 0}: a moved caret, a selection or an unknown range all fail. So do near variants such as
    // "Asking" or "followup".
    const struct {
        const char* value;
        std::optional<AXTextRange> selection;
        bool expected;
    } cases[] = {
        {"  Ask for follow-up changes ", AXTextRange{0, 0}, true},
        {"ASK FOR FOLLOW-UP CHANGES", AXTextRange{0, 0}, true},
        {"Ask anything, even follow-up questions", AXTextRange{0, 0}, true},
        {"Ask for follow-up changes", AXTextRange{3, 0}, false},
        {"Ask for follow-up changes", AXTextRange{0, 4}, false},
        {"Ask for follow-up changes", std::nullopt, false},
        {"Asking for follow-up", AXTextRange{0, 0}, false},
        {"Ask for followup changes", AXTextRange{0, 0}, false},
        {"   ", AXTextRange{0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto snapshot = snapshotOf(c.value, c.selection);
        EXPECT_EQ(snapshot.isFollowUpPromptPlaceholder(), c.expected);
        // With no placeholder attribute, valueIsPlaceholder must agree with
        // isFollowUpPromptPlaceholder row by row.
        EXPECT_EQ(snapshot.valueIsPlaceholder(), c.expected);
    }
    // The same value with the caret elsewhere still counts when it equals the placeholder.
    EXPECT_TRUE(
        snapshotOf("Ask for follow-up changes", AXTextRange{3, 0}, "Ask for follow-up changes").valueIsPlaceholder());
}

TEST(AccessibilityTextSnapshot, PredictsTheValueAndCaretAfterACorrectInsertion) {
    using Expected = AccessibilityTextSnapshot::ExpectedInsertion;
    // "Hello" with the caret at 5 plus "world" gives "Hello world", caret 5+1+5=11. No space is
    // added when the value already ends in one, the text starts with one, or the caret follows a
    // line break. Inserting mid-word adds none either: "HeXYllo", caret 2+2=4. A selection is
    // replaced: {3,2} turns "lo" into "p", giving "Help" and caret 4. Text of only spaces predicts
    // an empty value with caret 0, and a value that echoes its placeholder counts as empty.
    const struct {
        const char* name;
        AccessibilityTextSnapshot snapshot;
        const char* text;
        Expected expected;
    } cases[] = {
        {"caret at the end", snapshotOf("Hello", AXTextRange{5, 0}), "world", {"Hello world", 11}},
        {"value ending in a space", snapshotOf("Hello ", AXTextRange{6, 0}), "world", {"Hello world", 11}},
        {"text starting with a space", snapshotOf("Hello", AXTextRange{5, 0}), " world", {"Hello world", 11}},
        {"selection replaced", snapshotOf("Hello", AXTextRange{3, 2}), "p", {"Help", 4}},
        {"caret in the middle", snapshotOf("Hello", AXTextRange{2, 0}), "XY", {"HeXYllo", 4}},
        {"spaces only", snapshotOf("Hello", AXTextRange{5, 0}), "   ", {"", 0}},
        {"line breaks trimmed", snapshotOf("Hello", AXTextRange{5, 0}), "\nworld\n", {"Hello world", 11}},
        {"selection beyond the value", snapshotOf("Hello", AXTextRange{42, 3}), "world", {"Hello world", 11}},
        {"negative selection", snapshotOf("Hello", AXTextRange{-4, -1}), "Oh ", {"Oh Hello", 3}},
        {"no selection known", snapshotOf("Hello", std::nullopt), "world", {"Hello world", 11}},
        {"empty value", snapshotOf("", AXTextRange{0, 0}), "world", {"world", 5}},
        {"no value", snapshotOf(std::nullopt, std::nullopt), "world", {"world", 5}},
        {"placeholder echo", snapshotOf("Message", AXTextRange{0, 0}, "Message"), "hi", {"hi", 2}},
        {"Cyrillic and emoji in UTF-16 units",
         snapshotOf("Привет 👍🏽", AXTextRange{11, 0}),
         "мир",
         {"Привет 👍🏽 мир", 15}},
        {"after a line break", snapshotOf("Hello\n", AXTextRange{6, 0}), "world", {"Hello\nworld", 11}},
        {"caret inside a surrogate pair", snapshotOf("a🙂b", AXTextRange{2, 0}), "X", {"aX🙂b", 2}},
        {"selection ending inside a surrogate pair", snapshotOf("a🙂b", AXTextRange{0, 2}), "X", {"X🙂b", 1}},
    };
    // Clamping and units: {42,3} clamps to the end of "Hello", giving caret 11, and {-4,-1} clamps
    // to the start, giving "Oh Hello" and caret 3. "Привет 👍🏽" is 6+1+2+2=11 units, so " мир" ends
    // at 11+1+3=15. In "a🙂b" a caret at 2 splits the pair and moves back to 1, so "X" lands before
    // the emoji with caret 2. A selection {0,2} likewise shrinks to {0,1} and replaces only "a".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.snapshot.expectedValueAfterInserting(c.text), c.expected);
    }
}

// Adds the character count on top of snapshotOf, for the field and selection rules that weigh it.
AccessibilityTextSnapshot fieldSnapshot(std::optional<std::string> value, std::optional<AXTextRange> selection,
                                        std::optional<std::int64_t> count = std::nullopt) {
    auto snapshot = snapshotOf(std::move(value), selection);
    snapshot.numberOfCharacters = count;
    return snapshot;
}

// The first constant is the browser bundle that the line-feed artefact rule applies to; the second
// is a bundle whose fixed placeholder text is recognised.
constexpr std::string_view kSnapshotChrome = "com.google.Chrome";
constexpr std::string_view kSnapshotClaude = "com.anthropic.claudefordesktop";

TEST(AccessibilityTextSnapshot, TellsTheStateOfTheField) {
    // No value and a count of 0, but a visible range of three characters, so the evidence
    // conflicts and the result is unknown.
    auto withVisible = fieldSnapshot(std::nullopt, std::nullopt, 0);
    withVisible.visibleCharacterRange = AXTextRange{0, 3};
    // A whitespace-only placeholder is ignored, so this field falls back to its count of 0 and
    // reads as empty.
    auto blankPlaceholder = fieldSnapshot(std::nullopt, std::nullopt, 0);
    blankPlaceholder.placeholderValue = " \n ";
    // An empty placeholder attribute that is present turns off the browser artefact reading, so
    // "hello\n" stays nonEmpty.
    auto emptyPlaceholder = fieldSnapshot("hello\n", AXTextRange{5, 0});
    emptyPlaceholder.placeholderValue = "";
    // 28 letters plus a line feed make 29 UTF-16 units, with the caret at 28 just before the line
    // feed. In the browser that counts as a placeholder, while the 30-unit value with its caret at
    // 29 is nonEmpty, so the artefact rule stops at 29 units.
    const std::string artefact29 = std::string(28, 'a') + "\n";
    const std::string artefact30 = std::string(29, 'a') + "\n";
    // An empty value beats a count of 7. A trailing line feed after the caret means a placeholder
    // only for the browser and only with the caret before it; at 6, or in another app, "hello\n"
    // is text. The known placeholder counts only for its own bundle and only with the caret at {0,
    // 0}.
    const struct {
        const char* name;
        AccessibilityTextSnapshot snapshot;
        std::string_view bundle;
        FieldEvidence expected;
    } cases[] = {
        {"empty value beats the count", fieldSnapshot("", std::nullopt, 7), "com.apple.TextEdit", FieldEvidence::empty},
        {"text", fieldSnapshot("hello", AXTextRange{5, 0}), "com.apple.TextEdit", FieldEvidence::nonEmpty},
        {"placeholder echo", snapshotOf("Message", AXTextRange{0, 0}, "Message"), "x", FieldEvidence::placeholder},
        {"no value, count 0", fieldSnapshot(std::nullopt, std::nullopt, 0), "x", FieldEvidence::empty},
        {"no value, visible characters", withVisible, "x", FieldEvidence::unknown},
        {"no value, no count", fieldSnapshot(std::nullopt, std::nullopt), "x", FieldEvidence::unknown},
        {"no value, placeholder", snapshotOf(std::nullopt, std::nullopt, "Write"), "x", FieldEvidence::placeholder},
        {"no value, blank placeholder", blankPlaceholder, "x", FieldEvidence::empty},
        {"browser line feed before the caret", fieldSnapshot("hello\n", AXTextRange{5, 0}), kSnapshotChrome,
         FieldEvidence::placeholder},
        {"browser caret after the line feed", fieldSnapshot("hello\n", AXTextRange{6, 0}), kSnapshotChrome,
         FieldEvidence::nonEmpty},
        {"browser with an empty placeholder attribute", emptyPlaceholder, kSnapshotChrome, FieldEvidence::nonEmpty},
        {"not a browser", fieldSnapshot("hello\n", AXTextRange{5, 0}), "com.apple.TextEdit", FieldEvidence::nonEmpty},
        {"29 units", fieldSnapshot(artefact29, AXTextRange{28, 0}), kSnapshotChrome, FieldEvidence::placeholder},
        {"30 units", fieldSnapshot(artefact30, AXTextRange{29, 0}), kSnapshotChrome, FieldEvidence::nonEmpty},
        {"known placeholder", fieldSnapshot("  Type / for commands ", AXTextRange{0, 0}), kSnapshotClaude,
         FieldEvidence::placeholder},
        {"known placeholder, caret moved", fieldSnapshot("Type / for commands", AXTextRange{3, 0}), kSnapshotClaude,
         FieldEvidence::nonEmpty},
        {"known placeholder elsewhere", fieldSnapshot("Type / for commands", AXTextRange{0, 0}), "com.apple.TextEdit",
         FieldEvidence::nonEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fieldEvidence takes the bundle identifier as a std::string, so the string_view column is
        // copied for each call.
        EXPECT_EQ(c.snapshot.fieldEvidence(std::string(c.bundle)), c.expected);
    }
}

TEST(AccessibilityTextSnapshot, TellsWhatIsSelected) {
    // A range covering the whole count is whole even with no value. When the count is 0 the value
    // decides instead. After a partial selection, spaces then text on the same line give
    // sameLineContentAfter, while spaces then a line break, or the end of the value, give
    // eofOrNewlineAfter. A caret alone is no selection. Without a value the text after cannot be
    // judged, so it is unknown.
    const struct {
        const char* name;
        AccessibilityTextSnapshot snapshot;
        SelectionEvidence expected;
    } cases[] = {
        {"whole by the count, no value", fieldSnapshot(std::nullopt, AXTextRange{0, 12}, 12),
         SelectionEvidence::whole()},
        {"count 0: the value decides", fieldSnapshot("hello", AXTextRange{0, 5}, 0), SelectionEvidence::whole()},
        {"content after on the line", fieldSnapshot("ab  cd", AXTextRange{0, 2}),
         SelectionEvidence::partial(std::nullopt, SelectionPostContext::sameLineContentAfter)},
        {"line break after", fieldSnapshot("ab  \ncd", AXTextRange{0, 2}),
         SelectionEvidence::partial(std::nullopt, SelectionPostContext::eofOrNewlineAfter)},
        {"end of the value", fieldSnapshot("xx ab", AXTextRange{3, 2}),
         SelectionEvidence::partial(std::nullopt, SelectionPostContext::eofOrNewlineAfter)},
        {"caret only", fieldSnapshot("ab", AXTextRange{1, 0}), SelectionEvidence::none()},
        {"selection without a value", fieldSnapshot(std::nullopt, AXTextRange{2, 3}, 9),
         SelectionEvidence::partial(std::nullopt, SelectionPostContext::unknown)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.snapshot.selectionEvidence(std::nullopt, false, false), c.expected);
    }
    // A value but no range, so the selection can come only from the selectedText attribute or the
    // probe string passed in.
    auto selectedOnly = fieldSnapshot("hello", std::nullopt);
    selectedOnly.selectedText = "ell";
    // A non-empty selectedText wins over the probe string and is reported as partial with an
    // unknown post-context.
    EXPECT_EQ(selectedOnly.selectionEvidence("probe", true, true),
              SelectionEvidence::partial("ell", SelectionPostContext::unknown));
    selectedOnly.selectedText = "";
    // With selectedText empty, a blank probe gives none. A non-blank probe is reported as probed
    // and stale when the last flag is false, and gives none when the first flag is false.
    EXPECT_EQ(selectedOnly.selectionEvidence("  ", true, true), SelectionEvidence::none());
    EXPECT_EQ(selectedOnly.selectionEvidence(" hi ", true, false),
              SelectionEvidence::probed(" hi ", SelectionPostContext::unknown, ProbedSelectionFreshness::stale));
    EXPECT_EQ(selectedOnly.selectionEvidence(" hi ", false, true), SelectionEvidence::none());
}

// Boundary evidence comes from the whole value only up to 32768 UTF-16 units, so 32769 gives none.
// For "Hi. " with the caret at 4 the source is currentValue, the left side is whitespace and the
// length is 4.
TEST(AccessibilityTextSnapshot, TheBoundaryComesFromValuesUpTo32768Units) {
    const std::string limit(32768, 'a');
    EXPECT_TRUE(fieldSnapshot(limit, AXTextRange{32768, 0}).boundaryEvidence());
    EXPECT_FALSE(fieldSnapshot(limit + "a", AXTextRange{32769, 0}).boundaryEvidence());
    const auto evidence = fieldSnapshot("Hi. ", AXTextRange{4, 0}).boundaryEvidence();
    ASSERT_TRUE(evidence);
    EXPECT_EQ(evidence->source, BoundarySource::currentValue);
    EXPECT_EQ(evidence->immediateLeft, ImmediateLeft::whitespace);
    EXPECT_EQ(evidence->valueLengthUTF16, 4);
    // Unlike evidenceFromText, nothing is clamped here: a caret past the end, a non-empty
    // selection, or a missing range or value all give no evidence.
    EXPECT_FALSE(fieldSnapshot("Hi", AXTextRange{3, 0}).boundaryEvidence());
    EXPECT_FALSE(fieldSnapshot("Hi", AXTextRange{1, 2}).boundaryEvidence());
    EXPECT_FALSE(fieldSnapshot("Hi", std::nullopt).boundaryEvidence());
    EXPECT_FALSE(fieldSnapshot(std::nullopt, AXTextRange{0, 0}).boundaryEvidence());
}

} // namespace
} // namespace orvane
