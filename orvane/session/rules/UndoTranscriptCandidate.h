#pragma once

#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/records/TranscriptionRecords.h"

#include <string>

namespace orvane {

// What an undo transcription («Вернуть» of held audio) delivers: the backend's insertion formatting exactly as sent
// (leading separator, body, trailing separator), which marks the text server-formatted; otherwise the trimmed text
// closed as one dictated segment, without a terminator when the speaker trailed off. The user's style is not applied
// again: the held audio was transcribed with it.
struct UndoTranscriptCandidate {
    std::string text;
    bool serverFormatted = false;

    static UndoTranscriptCandidate of(const TranscriptionResponse& response);

    friend bool operator==(const UndoTranscriptCandidate&, const UndoTranscriptCandidate&) = default;
};

// How the boundary-aware restore's injection outcome reads as a replay: inserted or pasted blind is pasted, a secure
// field is refused ("secure_field"), anything else (left on the clipboard, nothing to insert) failed.
ReplayPasteOutcome undoRestoreReplayOutcome(TextInjectionOutcome outcome);

} // namespace orvane
