#include "orvane/session/rules/UndoTranscriptCandidate.h"

#include "orvane/foundation/TextChecks.h"
#include "orvane/session/rules/TranscriptSegmentTermination.h"

namespace orvane {

UndoTranscriptCandidate UndoTranscriptCandidate::of(const TranscriptionResponse& response) {
    if (const auto& formatting = response.insertionFormatting) {
        return {formatting->leading_separator + formatting->body + formatting->trailing_separator, true};
    }
    return {
        terminatedTranscriptSegment(trimmedWhitespaceAndNewlines(response.text), response.trailingWasIncompleteSignal),
        false};
}

ReplayPasteOutcome undoRestoreReplayOutcome(TextInjectionOutcome outcome) {
    switch (outcome) {
    case TextInjectionOutcome::injected:
        return ReplayPasteOutcome::pasted();
    case TextInjectionOutcome::blockedSecureField:
        return ReplayPasteOutcome::blockedSecure("secure_field");
    case TextInjectionOutcome::clipboardReady:
    case TextInjectionOutcome::dispatchedUnverified:
    case TextInjectionOutcome::skippedEmptyTranscript:
        return ReplayPasteOutcome::failed();
    }
    return ReplayPasteOutcome::failed();
}

} // namespace orvane
