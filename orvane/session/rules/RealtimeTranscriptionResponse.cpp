/*
 * Wraps a committed realtime result into the ordinary transcription response. Stage texts are
 * built as unavailable from the raw text and kept only if they validate for the session. All style
 * flags are off, the session ID doubles as the request ID, and silence is never marked suppressed.
 */
#include "orvane/session/rules/RealtimeTranscriptionResponse.h"

namespace orvane {

TranscriptionResponse RealtimeTranscriptionResponse::make(const RealtimeVivoraResult& committed,
                                                          const platform::Uuid& sessionID,
                                                          const platform::Uuid& attemptID, AudioBytes audioM4A) {
    // The attempt ID goes only into the stage texts; the response itself carries the session ID as
    // its request ID.
    auto stages = DictationStageTexts::unavailable(sessionID, committed.rawText, attemptID);
    TranscriptionResponse response;
    if (stages.isValid(sessionID)) {
        response.dictationStages = std::move(stages);
    }
    response.textStyle = DictationTextStylePresentation{false, false, false};
    response.text = committed.text;
    response.provider = std::string(kProvider);
    response.requestID = sessionID;
    response.audioM4A = std::move(audioM4A);
    response.rawText = committed.rawText;
    response.trailingWasIncompleteSignal = committed.trailingWasIncompleteSignal;
    response.suppressedSilence = false;
    return response;
}

} // namespace orvane
