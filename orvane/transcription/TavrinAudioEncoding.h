#pragma once

#include "concurrency/Spawn.h"
#include "orvane/records/TranscriptionRecords.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <memory>

namespace orvane {

struct SpeechEvidenceV1;

// The encoding of a finished capture: the upload body, the M4A kept for history and the capture's speech evidence.
struct TavrinEncodedAudio {
    AudioBytes upload;
    AudioBytes m4a;
    std::shared_ptr<const SpeechEvidenceV1> evidence;
    std::int64_t finishedUptimeMillis = 0;
};

// An encoding the session coordinator may start as soon as capture stops and hand to the transcribe pipeline, which
// then reuses it instead of encoding again. Cancelling `task` stops the encoding. Its own header, so the coordinator
// can name it without the whole transcription manager.
struct TavrinAudioEncoding {
    platform::Uuid requestID;
    std::int64_t startedUptimeMillis = 0;
    concurrency::TaskHandle<TavrinEncodedAudio> task;
};

} // namespace orvane
