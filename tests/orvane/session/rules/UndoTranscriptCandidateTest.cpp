/*
 * Checks how UndoTranscriptCandidate builds, from a TranscriptionResponse, the text an undo would
 * deliver again. It also checks how undoRestoreReplayOutcome maps an injection outcome to a replay
 * paste outcome.
 */
#include "orvane/session/rules/UndoTranscriptCandidate.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Builds a response carrying only the text and the incomplete-trailing flag. Insertion formatting
// is left unset.
TranscriptionResponse undoCandidateResponse(std::string text, bool trailingIncomplete = false) {
    TranscriptionResponse response;
    response.text = std::move(text);
    response.trailingWasIncompleteSignal = trailingIncomplete;
    return response;
}

TEST(UndoTranscriptCandidate, TheBackendsFormattingIsDeliveredExactlyAndMarksTheTextFormatted) {
    auto response = undoCandidateResponse("  ignored text  ");
    InsertionFormattingPayload formatting;
    formatting.leading_separator = " ";
    formatting.body = "и ещё одно";
    formatting.trailing_separator = "";
    response.insertionFormatting = formatting;
    // The candidate is the leading separator, body and trailing separator joined in that order.
    // The response's own text is not used.
    EXPECT_EQ(UndoTranscriptCandidate::of(response), (UndoTranscriptCandidate{" и ещё одно", true}));
}

TEST(UndoTranscriptCandidate, AnUnformattedTextIsClosedAsOneSegment) {
    struct Case {
        const char* text;
        bool trailingIncomplete;
        const char* delivered;
    };
    // Without backend formatting the text goes through the same termination as a transcript
    // segment. It is trimmed, closed with ". " unless incomplete or already ended, and blank input
    // gives "".
    const Case cases[] = {
        {"  привет мир \n", false, "привет мир. "},
        {"привет мир", true, "привет мир "},
        {"Готово!", false, "Готово! "},
        {" \n ", false, ""},
    };
    for (const auto& c : cases) {
        const auto candidate = UndoTranscriptCandidate::of(undoCandidateResponse(c.text, c.trailingIncomplete));
        EXPECT_EQ(candidate.text, c.delivered) << c.text;
        EXPECT_FALSE(candidate.serverFormatted);
    }
}

TEST(UndoTranscriptCandidate, ARestoreThatReachedTheFieldCountsAsPasted) {
    // A blind paste reached the field as surely as an ordinary delivery's does: offering it again would type it twice.
    const struct {
        TextInjectionOutcome outcome;
        ReplayPasteOutcome replay;
    } cases[] = {
        {TextInjectionOutcome::injected, ReplayPasteOutcome::pasted()},
        {TextInjectionOutcome::dispatchedUnverified, ReplayPasteOutcome::pasted()},
        {TextInjectionOutcome::blockedSecureField, ReplayPasteOutcome::blockedSecure("secure_field")},
        {TextInjectionOutcome::clipboardReady, ReplayPasteOutcome::failed()},
        {TextInjectionOutcome::skippedEmptyTranscript, ReplayPasteOutcome::failed()},
    };
    // injected and dispatchedUnverified both map to pasted, and a secure-field block carries the
    // "secure_field" reason. Every other outcome listed maps to failed.
    for (const auto& c : cases) {
        EXPECT_EQ(undoRestoreReplayOutcome(c.outcome), c.replay) << caseName(c.outcome);
    }
}

} // namespace
} // namespace orvane
