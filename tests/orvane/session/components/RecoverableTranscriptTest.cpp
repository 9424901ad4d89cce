/*
 * Exercises RecoverableTranscript, which writes the recoverable text into a shared Published value
 * and keeps a generation that moves on every change to that value, whoever makes the change. The
 * fixture's predicate reports whether a text equals the backend-formatted insertion, and that
 * answer drives isServerFormatted. The tests cover ownership by generation, the undo shape that
 * survives clear but not reset, the formatted flag and its re-evaluation, and the difference
 * between empty and blank text.
 */
#include "orvane/session/components/RecoverableTranscript.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Only the bundle identifier is set, because it is the only part of the target the tests compare.
FocusedElementCapture recoverableTargetNamed(const std::string& bundle) {
    FocusedElementCapture target;
    target.bundleIdentifier = bundle;
    return target;
}

class RecoverableTranscriptTest : public ::testing::Test {
protected:
    concurrency::Published<std::optional<std::string>> published;
    // The text the backend formatted for its field, as the session would answer.
    std::optional<std::string> readyInsertion;
    RecoverableTranscript recoverable{
        published, [this](const std::optional<std::string>& text) { return readyInsertion && text == readyInsertion; }};
};

TEST_F(RecoverableTranscriptTest, EveryChangeMovesTheGenerationWhoeverMakesIt) {
    const auto start = recoverable.generation();
    recoverable.keep("Встреча в полдень", recoverableTargetNamed("com.example.editor"));
    const auto kept = recoverable.generation();
    EXPECT_NE(kept, start);
    // isOwnedBy is true only for the current generation, so any earlier value reads as lost
    // ownership.
    EXPECT_FALSE(recoverable.isOwnedBy(start));
    EXPECT_TRUE(recoverable.isOwnedBy(kept));
    EXPECT_EQ(published.get(), "Встреча в полдень");
    ASSERT_TRUE(recoverable.target());
    EXPECT_EQ(recoverable.target()->bundleIdentifier, "com.example.editor");

    // Another writer of the published text (the not-saved notice, a test) makes an earlier reader lose ownership.
    published = std::string("другой текст");
    EXPECT_FALSE(recoverable.isOwnedBy(kept));
    const auto afterWrite = recoverable.generation();
    recoverable.clear();
    EXPECT_FALSE(recoverable.isOwnedBy(afterWrite));
    EXPECT_EQ(published.get(), std::nullopt);
    EXPECT_FALSE(recoverable.target());
    EXPECT_FALSE(recoverable.hasText());
}

TEST_F(RecoverableTranscriptTest, TheUndoTextKeepsItsShapeButNoField) {
    recoverable.keep("старое", recoverableTargetNamed("com.example.editor"));
    // The undo text is published with its trailing-incomplete flag and style, and the field target
    // set by keep is dropped.
    recoverable.keepForUndo("Отменённый текст", true,
                            DictationTextStylePresentation{.applied = true, .lowercase = true});
    EXPECT_EQ(published.get(), "Отменённый текст");
    EXPECT_FALSE(recoverable.target()) << "«Вернуть» goes to whatever has the focus then";
    EXPECT_TRUE(recoverable.trailingWasIncompleteSignal());
    EXPECT_TRUE(recoverable.textStylePresentation().lowercase);

    recoverable.clear();
    EXPECT_TRUE(recoverable.trailingWasIncompleteSignal()) << "a clear keeps the shape of the last undo";
    // Unlike clear, reset also returns the undo shape and the style to their defaults, besides
    // emptying the text.
    recoverable.reset();
    EXPECT_FALSE(recoverable.trailingWasIncompleteSignal());
    EXPECT_EQ(recoverable.textStylePresentation(), DictationTextStylePresentation{});
    EXPECT_EQ(published.get(), std::nullopt);
}

TEST_F(RecoverableTranscriptTest, TheFormattedFlagFollowsEveryAssignmentUnlessSetAfterwards) {
    readyInsertion = "Готово. ";
    recoverable.keep("Готово. ", std::nullopt);
    // keep re-evaluates the predicate on each assignment: the first text equals the ready
    // insertion, and the second lacks its trailing space.
    EXPECT_TRUE(recoverable.isServerFormatted());
    recoverable.keep("Готово.", std::nullopt);
    EXPECT_FALSE(recoverable.isServerFormatted());
    recoverable.setServerFormatted(true);
    EXPECT_TRUE(recoverable.isServerFormatted());
    readyInsertion.reset();
    // A direct write is re-evaluated too; with no ready insertion the predicate fails, which
    // undoes the earlier setServerFormatted.
    published = std::string("Готово. ");
    EXPECT_FALSE(recoverable.isServerFormatted());
}

TEST_F(RecoverableTranscriptTest, AnEmptyTextIsNoText) {
    recoverable.keep("", std::nullopt);
    // An empty string is still published as a value, yet hasText treats it as no text, while a
    // single space counts as text.
    EXPECT_TRUE(published.get().has_value());
    EXPECT_FALSE(recoverable.hasText());
    recoverable.keep(" ", std::nullopt);
    EXPECT_TRUE(recoverable.hasText());
}

} // namespace
} // namespace orvane
