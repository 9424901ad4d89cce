/*
 * Checks AccessibilityTextSnapshot, which holds a field's accessibility value, selected range and
 * placeholder. One group of cases decides whether the value only echoes a placeholder. The other
 * predicts the value and caret after text is inserted. Every case builds its snapshot through
 * snapshotOf, so each test varies only the three inputs.
 */
#include "orvane/injection/AccessibilityTextSnapshot.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::AXTextRange;

// The placeholder defaults to absent, so most cases state only the value and the selection.
AccessibilityTextSnapshot snapshotOf(std::optional<std::string> value, std::optional<AXTextRange> selection,
                                     std::optional<std::string> placeholder = std::nullopt) {
    AccessibilityTextSnapshot snapshot;
    snapshot.currentValue = std::move(value);
    snapshot.selectedRange = selection;
    snapshot.placeholderValue = std::move(placeholder);
    return snapshot;
}

TEST(AccessibilityTextSnapshot, RecognisesAValueThatOnlyEchoesThePlaceholder) {
    // Comparison ignores surrounding whitespace and newlines: "  Message #general\n" matches
    // "Message #general".
    EXPECT_TRUE(snapshotOf("  Message #general\n", std::nullopt, "Message #general").valueEqualsPlaceholder());
    // When the value equals the placeholder, valueIsPlaceholder holds wherever the caret sits,
    // here at 7.
    EXPECT_TRUE(snapshotOf("Message #general", AXTextRange{7, 0}, "Message #general").valueIsPlaceholder());
    EXPECT_FALSE(snapshotOf("Message #general!", std::nullopt, "Message #general").valueEqualsPlaceholder());
    // A value and placeholder that are both only whitespace do not count as an echo.
    EXPECT_FALSE(snapshotOf("  ", std::nullopt, "  ").valueEqualsPlaceholder());
    // Without either a placeholder or a value there is nothing to compare, so the answer is false.
    EXPECT_FALSE(snapshotOf("Hello", std::nullopt, std::nullopt).valueEqualsPlaceholder());
    EXPECT_FALSE(snapshotOf(std::nullopt, std::nullopt, "Hello").valueEqualsPlaceholder());
}

TEST(AccessibilityTextSnapshot, RecognisesTheFollowUpPromptOnlyWithTheCaretAtTheStart) {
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
        // With no placeholder given, valueIsPlaceholder agrees with the follow-up prompt check in
        // every row.
        EXPECT_EQ(snapshot.valueIsPlaceholder(), c.expected);
    }
    // The same value with the caret elsewhere still counts when it equals the placeholder.
    EXPECT_TRUE(
        snapshotOf("Ask for follow-up changes", AXTextRange{3, 0}, "Ask for follow-up changes").valueIsPlaceholder());
}

TEST(AccessibilityTextSnapshot, PredictsTheValueAndCaretAfterACorrectInsertion) {
    using Expected = AccessibilityTextSnapshot::ExpectedInsertion;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.snapshot.expectedValueAfterInserting(c.text), c.expected);
    }
}

} // namespace
} // namespace orvane
