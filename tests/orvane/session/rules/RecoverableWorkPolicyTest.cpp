/*
 * Checks RecoverableWorkPolicy. firstHoldingCondition scans the work facts in a fixed condition
 * order and returns the first condition that counts for a given decision: a memory pause,
 * termination, or refusing protection. memoryPausePresentation picks the footer shown during a
 * memory pause from a four-flag summary.
 */
#include "orvane/session/rules/RecoverableWorkPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

using Condition = RecoverableWorkCondition;
using Decision = RecoverableWorkDecision;

// One condition, a pointer to the fact that raises it, and three flags saying whether it counts
// for the memory pause, termination and protection decisions, in that order.
struct RecoverableWorkRowCase {
    Condition condition;
    bool RecoverableWorkFacts::*fact;
    bool unfinished;
    bool terminationUnsafe;
    bool protectionRefused;
};

// Pending undo stops count only for the memory pause, and owned ready results count for every
// decision except it.
const std::vector<RecoverableWorkRowCase> kRecoverableWorkRowCases{
    {Condition::feedbackOwnsContent, &RecoverableWorkFacts::feedbackOwnsContent, true, true, true},
    {Condition::liveCapture, &RecoverableWorkFacts::liveCapture, true, true, true},
    {Condition::finalizing, &RecoverableWorkFacts::finalizing, true, true, false},
    {Condition::injecting, &RecoverableWorkFacts::injecting, true, true, false},
    {Condition::finalizationTask, &RecoverableWorkFacts::finalizationTaskPresent, true, true, false},
    {Condition::pendingHistoryPayload, &RecoverableWorkFacts::pendingHistoryPayload, true, true, true},
    {Condition::pendingUndoStops, &RecoverableWorkFacts::pendingUndoStops, true, false, false},
    {Condition::ownedReadyResults, &RecoverableWorkFacts::ownedReadyResults, false, true, true},
    {Condition::historyPendingWrites, &RecoverableWorkFacts::historyPendingWrites, true, true, true},
    {Condition::finalizingCapture, &RecoverableWorkFacts::finalizingCapture, true, true, false},
    {Condition::heldUndoAudio, &RecoverableWorkFacts::heldUndoAudio, true, true, false},
    {Condition::recoverableTranscript, &RecoverableWorkFacts::recoverableTranscript, true, true, false},
    {Condition::lateCloudCopies, &RecoverableWorkFacts::lateCloudCopies, true, true, false},
    {Condition::privacyDiscardsOutstanding, &RecoverableWorkFacts::privacyDiscardsOutstanding, true, true, true},
};

TEST(RecoverableWorkPolicy, EachConditionAloneCountsOnlyForTheDecisionsThatLookAtIt) {
    for (const auto& row : kRecoverableWorkRowCases) {
        RecoverableWorkFacts facts;
        // Every other fact stays at its default false, so any result can only come from this row's
        // condition.
        facts.*row.fact = true;
        const auto expected = [&](bool counts) { return counts ? std::optional(row.condition) : std::nullopt; };
        const std::string label(traceName(row.condition));
        EXPECT_EQ(firstHoldingCondition(facts, Decision::memoryPauseUnfinished), expected(row.unfinished)) << label;
        EXPECT_EQ(firstHoldingCondition(facts, Decision::terminationUnsafe), expected(row.terminationUnsafe)) << label;
        EXPECT_EQ(firstHoldingCondition(facts, Decision::protectionRefused), expected(row.protectionRefused)) << label;
    }
}

TEST(RecoverableWorkPolicy, NothingHeldBlocksNoDecision) {
    for (const auto decision :
         {Decision::memoryPauseUnfinished, Decision::terminationUnsafe, Decision::protectionRefused}) {
        EXPECT_FALSE(firstHoldingCondition({}, decision));
    }
}

TEST(RecoverableWorkPolicy, TheFirstHoldingRowInTableOrderIsReported) {
    RecoverableWorkFacts facts;
    facts.lateCloudCopies = true;
    facts.heldUndoAudio = true;
    facts.historyPendingWrites = true;
    facts.pendingUndoStops = true;
    // Pending undo stops come before history writes and count for the memory pause, so they win
    // there. For termination they do not count, and for protection neither held undo audio nor
    // late cloud copies count, so history writes win both.
    EXPECT_EQ(firstHoldingCondition(facts, Decision::memoryPauseUnfinished), Condition::pendingUndoStops);
    EXPECT_EQ(firstHoldingCondition(facts, Decision::terminationUnsafe), Condition::historyPendingWrites);
    EXPECT_EQ(firstHoldingCondition(facts, Decision::protectionRefused), Condition::historyPendingWrites);
}

// A recoverable transcript lifts the refusal that outstanding privacy discards cause on their own.
// Because it comes earlier in the table, it is also the condition named for the other two
// decisions.
TEST(RecoverableWorkPolicy, OutstandingPrivacyDiscardsRefuseProtectionOnlyWithoutARecoverableTranscript) {
    RecoverableWorkFacts facts;
    facts.privacyDiscardsOutstanding = true;
    facts.recoverableTranscript = true;
    EXPECT_FALSE(firstHoldingCondition(facts, Decision::protectionRefused));
    EXPECT_EQ(firstHoldingCondition(facts, Decision::terminationUnsafe), Condition::recoverableTranscript);
    EXPECT_EQ(firstHoldingCondition(facts, Decision::memoryPauseUnfinished), Condition::recoverableTranscript);
}

TEST(RecoverableWorkPolicy, TheMemoryPauseFooterTakesTheFirstPresentationThatApplies) {
    using Presentation = MemoryPauseMainPresentation;
    struct Case {
        std::string label;
        MemoryPauseSummary summary;
        Presentation presentation;
    };
    // The summary flags are given by position, with the labels saying what each row stands for.
    // The rows run from the first presentation that applies down to waiting.
    const std::vector<Case> cases{
        {"unfinished work wins over a missing account", {true, false, false, false}, Presentation::protectedContent},
        {"no account", {false, true, true, false}, Presentation::accountUnavailable},
        {"3 owned, 2 visible", {false, true, true, true}, Presentation::foreignAccount},
        {"2 of 2 visible", {false, false, true, true}, Presentation::visibleReadyResult},
        {"nothing held", {false, false, false, true}, Presentation::waiting},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memoryPausePresentation(c.summary), c.presentation) << c.label;
    }
}

} // namespace
