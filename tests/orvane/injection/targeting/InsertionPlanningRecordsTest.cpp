/*
 * Tests for the planning record types: the string round trip of BoundaryResolutionConfidence,
 * equality and accessors of SelectionEvidence and CursorPresence, the default BoundaryEvidence and
 * InjectionPlan, and the case names written for enumerations. Every check compares against literal
 * values or factory results, so the names and defaults shown here are part of what callers can
 * rely on.
 */
#include "orvane/injection/targeting/InsertionPlanningRecords.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// For each of the four values, decoding its raw value returns it and the raw value equals
// caseName. Decoding is exact, so a lower-cased, capitalised or empty spelling gives nullopt.
TEST(InsertionPlanningRecords, DecodesOnlyTheFourConfidenceSpellings) {
    for (auto confidence : {BoundaryResolutionConfidence::observedAX, BoundaryResolutionConfidence::shadow,
                            BoundaryResolutionConfidence::conflicted, BoundaryResolutionConfidence::ambiguous}) {
        EXPECT_EQ(boundaryResolutionConfidenceFromRaw(rawValue(confidence)), confidence);
        EXPECT_EQ(rawValue(confidence), caseName(confidence));
    }
    EXPECT_EQ(rawValue(BoundaryResolutionConfidence::observedAX), "observedAX");
    EXPECT_EQ(boundaryResolutionConfidenceFromRaw("observedax"), std::nullopt);
    EXPECT_EQ(boundaryResolutionConfidenceFromRaw("Shadow"), std::nullopt);
    EXPECT_EQ(boundaryResolutionConfidenceFromRaw(""), std::nullopt);
}

// Unknown selected text (nullopt) must compare unequal to an empty string, and a different
// post-context also breaks equality; a default-constructed SelectionEvidence equals none().
TEST(InsertionPlanningRecords, TellsAnUnknownSelectedTextFromAnEmptyOne) {
    const auto unknownText = SelectionEvidence::partial(std::nullopt, SelectionPostContext::unknown);
    EXPECT_EQ(unknownText, SelectionEvidence::partial(std::nullopt, SelectionPostContext::unknown));
    EXPECT_NE(unknownText, SelectionEvidence::partial("", SelectionPostContext::unknown));
    EXPECT_NE(unknownText, SelectionEvidence::partial(std::nullopt, SelectionPostContext::eofOrNewlineAfter));
    EXPECT_NE(SelectionEvidence::none(), SelectionEvidence::whole());
    EXPECT_EQ(SelectionEvidence{}, SelectionEvidence::none());

    const auto probed =
        SelectionEvidence::probed("word", SelectionPostContext::sameLineContentAfter, ProbedSelectionFreshness::fresh);
    EXPECT_EQ(probed.selectedText(), "word");
    EXPECT_EQ(probed.postContext(), SelectionPostContext::sameLineContentAfter);
    // whole() carries no selected text and reports an unknown post-context, whereas probed returns
    // the text and context it was built with.
    EXPECT_EQ(SelectionEvidence::whole().selectedText(), std::nullopt);
    EXPECT_EQ(SelectionEvidence::whole().postContext(), SelectionPostContext::unknown);
    EXPECT_EQ(caseName(probed), "probed");
    EXPECT_EQ(caseName(unknownText), "partial");
}

// knownAt(0) differs from noLocation, so offset zero never stands for a missing caret; two cursors
// are equal only with the same case and offset.
TEST(InsertionPlanningRecords, ComparesCursorsByCaseAndOffset) {
    EXPECT_EQ(CursorPresence::knownAt(3), CursorPresence::knownAt(3));
    EXPECT_NE(CursorPresence::knownAt(3), CursorPresence::knownAt(4));
    EXPECT_NE(CursorPresence::knownAt(0), CursorPresence::noLocation());
    EXPECT_EQ(caseName(CursorPresence::noLocation()), "noLocation");
}

// Default-constructed records form the starting state: a boundary unknown on both sides with no
// source, and a plan that preserves casing, keeps the terminator, adds no separators and leaves
// both trailing flags false.
TEST(InsertionPlanningRecords, StartsFromTheUnknownBoundaryAndTheNeutralPlan) {
    const BoundaryEvidence unknown;
    EXPECT_EQ(unknown, BoundaryEvidence::unknownBoundary());
    EXPECT_EQ(unknown.immediateLeft, ImmediateLeft::unknown);
    EXPECT_EQ(unknown.immediateRight, ImmediateRight::unknownAhead);
    EXPECT_EQ(unknown.postWhitespaceRight, std::nullopt);
    EXPECT_EQ(unknown.source, BoundarySource::none);

    const InjectionPlan plan;
    EXPECT_EQ(plan.casing, CasingPolicy::preserve);
    EXPECT_EQ(plan.terminator, TerminatorPolicy::keep);
    EXPECT_EQ(plan.leading, SeparatorPolicy::none);
    EXPECT_EQ(plan.trailing, SeparatorPolicy::none);
    EXPECT_FALSE(plan.deliverTrailingAsKeystroke);
    EXPECT_FALSE(plan.trailingSynthesizedForBlindCodexPaste);
}

TEST(InsertionPlanningRecords, WritesEnumerationsByTheirCaseNames) {
    EXPECT_EQ(caseName(HostSurface::safariWebTextInput), "safariWebTextInput");
    EXPECT_EQ(caseName(TransportCapability::manualPasteOnly), "manualPasteOnly");
    EXPECT_EQ(caseName(ImmediateRight::leftBindingPunctClose), "leftBindingPunctClose");
    EXPECT_EQ(caseName(RecentInjectionShape::completedSentenceWithoutTrailingSeparator),
              "completedSentenceWithoutTrailingSeparator");
    EXPECT_EQ(caseName(EditOperation::abortNoClipboard), "abortNoClipboard");
    EXPECT_EQ(caseName(TerminatorPolicy::stripFinalPeriod), "stripFinalPeriod");
}

} // namespace
} // namespace orvane
