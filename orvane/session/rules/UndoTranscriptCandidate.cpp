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
    // A blind paste (a terminal, a web runtime's chat) put the text there without a way to read it back, as an
    // ordinary delivery to the same host does; offering it again for a manual paste would type it twice.
    case TextInjectionOutcome::dispatchedUnverified:
        return ReplayPasteOutcome::pasted();
    case TextInjectionOutcome::blockedSecureField:
        return ReplayPasteOutcome::blockedSecure("secure_field");
    case TextInjectionOutcome::clipboardReady:
    case TextInjectionOutcome::skippedEmptyTranscript:
        return ReplayPasteOutcome::failed();
    }
    return ReplayPasteOutcome::failed();
}

} // namespace orvane
