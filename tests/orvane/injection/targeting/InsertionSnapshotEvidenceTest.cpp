/*
 * Tests that insertionSnapshotFromReleaseEvidence turns a focused-element capture, an
 * accessibility text snapshot, boundary evidence, a confidence, a host surface, an app label and a
 * recent-injection shape into a flat record of string labels and booleans. It also tests that the
 * messenger-composer builder returns a fixed description. Two helpers build minimal captures and
 * snapshots. Each test passes either the snapshot's own boundary evidence, evidence computed from
 * text at a chosen caret, or BoundaryEvidence::unknownBoundary(), then checks single labels. The
 * labels covered are selection shape, evidence source, collapsed trailing space, long prefix and
 * conflict.
 */
#include "orvane/injection/targeting/InsertionSnapshotEvidence.h"
#include "orvane/injection/targeting/BoundaryExtractor.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::AXTextRange;

// Only bundle identifier and role are set; every other capture field keeps its default, so tests
// that need a focus source or subrole set it on the returned copy.
FocusedElementCapture releaseTestCapture(std::string bundle, std::string role = "AXTextArea") {
    FocusedElementCapture capture;
    capture.bundleIdentifier = std::move(bundle);
    capture.role = std::move(role);
    return capture;
}

// Only the three snapshot fields these tests vary are filled. The selected text defaults to
// absent, so cases without it must be described from the range and the value alone.
AccessibilityTextSnapshot releaseTestSnapshot(std::optional<std::string> value, std::optional<AXTextRange> selection,
                                              std::optional<std::string> selected = std::nullopt) {
    AccessibilityTextSnapshot snapshot;
    snapshot.currentValue = std::move(value);
    snapshot.selectedRange = selection;
    snapshot.selectedText = std::move(selected);
    return snapshot;
}

TEST(InsertionSnapshotEvidence, DescribesTheFieldAtTheCaret) {
    // The value is 13 UTF-16 units long and the caret sits at offset 13 with no selection. The
    // caret is therefore at the end, right after a space that follows a full stop.
    const auto snapshot = releaseTestSnapshot("Hello there. ", AXTextRange{13, 0});
    // Dereferenced without a check because both a value and a caret range are present. The left,
    // right and semantic labels below come from this evidence.
    const auto boundary = *snapshot.boundaryEvidence();
    const auto out = insertionSnapshotFromReleaseEvidence(
        releaseTestCapture("com.apple.TextEdit"), snapshot, boundary, BoundaryResolutionConfidence::observedAX,
        HostSurface::nativeText, "other", RecentInjectionShape::continuationFragment, true);
    EXPECT_EQ(out.version, 1);
    EXPECT_EQ(out.host, "nativeText");
    EXPECT_EQ(out.app, "other");
    EXPECT_EQ(out.field, "nonEmpty");
    EXPECT_EQ(out.cursor, "nonZero");
    EXPECT_EQ(out.left, "whitespace");
    EXPECT_EQ(out.right, "eof");
    // Right is eof, yet the look past whitespace still reports unknownAhead.
    EXPECT_EQ(out.after_space, "unknownAhead");
    EXPECT_EQ(out.semantic, "sentenceTerminator");
    EXPECT_EQ(out.source, "currentValue");
    // A zero-length range counts as no selection, and its post context stays unknown.
    EXPECT_EQ(out.selection, "none");
    EXPECT_EQ(out.selection_post, "unknown");
    EXPECT_FALSE(out.selection_short || out.selection_lower || out.selection_terminal);
    EXPECT_FALSE(out.long_prefix);
    EXPECT_FALSE(out.conflicted);
    EXPECT_EQ(out.recent, "continuationFragment");
    EXPECT_FALSE(out.verbatim);
    // always_lowercase is true here, where the final argument passed is true.
    EXPECT_TRUE(out.always_lowercase);
}

TEST(InsertionSnapshotEvidence, DescribesTheSelectionByItsShape) {
    // One row per selection shape, holding the expected selection label, post-context label and
    // the five shape booleans.
    struct Case {
        std::string name;
        AccessibilityTextSnapshot snapshot;
        std::string selection;
        std::string post;
        bool isShort, lower, terminal, leading, trailing;
    };
    // Traced rows. Range {2,12} covers "hello world.", which is lower case, ends in a full stop
    // and has " y" after it on the same line. Range {0,20} covers four words with blanks at both
    // ends, and only a newline follows. "Done!" with range {0,5} and no selected text spans the
    // whole value. With no range the selection is unknown. "123" has no letter, so it is short but
    // not lower.
    const std::vector<Case> cases = {
        {"short lower-case sentence", releaseTestSnapshot("x hello world. y", AXTextRange{2, 12}, "hello world."),
         "partial", "sameLineContentAfter", true, true, true, false, false},
        {"four words with spaces around",
         releaseTestSnapshot(" One two three four \n", AXTextRange{0, 20}, " One two three four "), "partial",
         "eofOrNewlineAfter", false, false, false, true, true},
        {"whole value by its text", releaseTestSnapshot("Done!", AXTextRange{0, 5}), "whole", "unknown", false, false,
         true, false, false},
        {"unknown selection", releaseTestSnapshot("abc", std::nullopt), "unknown", "unknown", false, false, false,
         false, false},
        {"no letter", releaseTestSnapshot("a 123 b", AXTextRange{2, 3}, "123"), "partial", "sameLineContentAfter", true,
         false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The boundary is unknown and the confidence ambiguous, so only the snapshot's selection
        // fields can drive the labels checked here.
        const auto out = insertionSnapshotFromReleaseEvidence(
            releaseTestCapture("com.apple.TextEdit"), c.snapshot, BoundaryEvidence::unknownBoundary(),
            BoundaryResolutionConfidence::ambiguous, HostSurface::unknown, "other", RecentInjectionShape::none, false);
        EXPECT_EQ(out.selection, c.selection);
        EXPECT_EQ(out.selection_post, c.post);
        EXPECT_EQ(out.selection_short, c.isShort);
        EXPECT_EQ(out.selection_lower, c.lower);
        EXPECT_EQ(out.selection_terminal, c.terminal);
        EXPECT_EQ(out.selection_leading_space, c.leading);
        EXPECT_EQ(out.selection_trailing_space, c.trailing);
    }
}

TEST(InsertionSnapshotEvidence, SourceCollapsedSpaceAndConflict) {
    // Without a boundary a selected text still says where the evidence came from.
    auto selected = releaseTestSnapshot(std::nullopt, std::nullopt, "picked");
    // There is neither a value nor a range, only selected text. The source label falls back to
    // selectionOnly while the cursor stays unknown, and the conflicted flag follows the conflicted
    // confidence.
    auto out = insertionSnapshotFromReleaseEvidence(
        releaseTestCapture("com.apple.TextEdit"), selected, BoundaryEvidence::unknownBoundary(),
        BoundaryResolutionConfidence::conflicted, HostSurface::unknown, "other", RecentInjectionShape::none, false);
    EXPECT_EQ(out.source, "selectionOnly");
    EXPECT_EQ(out.cursor, "unknown");
    EXPECT_TRUE(out.conflicted);

    // A chat composer reporting its caret before the space it collapsed.
    const auto composer = releaseTestSnapshot("Hello ", AXTextRange{5, 0});
    // Built from the text at offset 5 rather than from snapshot.boundaryEvidence(), so the
    // evidence sees a space to the right of the caret.
    const auto boundary = BoundaryExtractor::evidenceFromText("Hello ", 5, BoundarySource::currentValue);
    out = insertionSnapshotFromReleaseEvidence(
        releaseTestCapture("com.tinyspeck.slackmacgap"), composer, boundary, BoundaryResolutionConfidence::observedAX,
        HostSurface::electronChatComposer, "other", RecentInjectionShape::none, false);
    EXPECT_TRUE(out.collapsed_trailing_space);
    // Same snapshot and boundary, but under a nativeText host and another bundle: the flag clears.
    // The text alone therefore does not set collapsed_trailing_space.
    out = insertionSnapshotFromReleaseEvidence(releaseTestCapture("com.apple.TextEdit"), composer, boundary,
                                               BoundaryResolutionConfidence::observedAX, HostSurface::nativeText,
                                               "other", RecentInjectionShape::none, false);
    EXPECT_FALSE(out.collapsed_trailing_space);

    // A single line of 32 'a' with the caret at its end gives a 32-unit line prefix, which the
    // record reports as long_prefix.
    const auto longLine = releaseTestSnapshot(std::string(32, 'a'), AXTextRange{32, 0});
    out = insertionSnapshotFromReleaseEvidence(releaseTestCapture("com.apple.TextEdit"), longLine,
                                               *longLine.boundaryEvidence(), BoundaryResolutionConfidence::observedAX,
                                               HostSurface::nativeText, "other", RecentInjectionShape::none, false);
    EXPECT_TRUE(out.long_prefix);
}

TEST(InsertionSnapshotEvidence, TheMessengerComposerHasAFixedDescription) {
    auto capture = releaseTestCapture("ru.keepcoder.Telegram");
    // An agreed focus source is what lets the fixed composer description apply. The host and app
    // labels below fall back to unknown once it is reset.
    capture.telegramFocusSource = TelegramFocusResolutionSource::agreed;
    auto out = telegramComposerInsertionSnapshot(capture, true);
    EXPECT_EQ(out.host, "nativeChatComposer");
    EXPECT_EQ(out.app, "telegram");
    EXPECT_EQ(out.field, "unknown");
    EXPECT_EQ(out.right, "unknownAhead");
    EXPECT_EQ(out.source, "none");
    EXPECT_TRUE(out.always_lowercase);
    capture.telegramFocusSource.reset();
    out = telegramComposerInsertionSnapshot(capture, false);
    EXPECT_EQ(out.host, "unknown");
    EXPECT_EQ(out.app, "unknown");
    capture.telegramFocusSource = TelegramFocusResolutionSource::agreed;
    // Even with an agreed focus source, a secure text field subrole yields an unknown host.
    capture.subrole = "AXSecureTextField";
    EXPECT_EQ(telegramComposerInsertionSnapshot(capture, false).host, "unknown");
}

} // namespace
} // namespace orvane
