#pragma once

#include "orvane/providers/RealtimeVivoraStreamingSession.h"
#include "orvane/records/TranscriptionRecords.h"
#include "platform/Uuid.h"

namespace orvane {

// The response of a dictation that streamed to the realtime provider: the committed transcript as the text (the
// backend relay already processed it, so no style is reported as applied), the capture's M4A for history, and stage
// texts that record the provider's raw text as the original and no editor run.
struct RealtimeTranscriptionResponse {
    static constexpr std::string_view kProvider = "elevenlabs_vivora_v2_realtime";

    static TranscriptionResponse make(const RealtimeVivoraResult& committed, const platform::Uuid& sessionID,
                                      const platform::Uuid& attemptID, AudioBytes audioM4A);
};

} // namespace orvane
