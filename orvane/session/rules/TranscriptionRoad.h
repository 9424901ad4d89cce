#pragma once

#include "orvane/records/TextOptions.h"

#include <exception>

namespace orvane {

// Which way a released recording becomes text. The realtime and the outside provider's batch roads each get one
// fallback to the ordinary batch road with the default model, so a provider outage costs a dictation time, not text.
struct TranscriptionRoad {
    enum class Kind {
        realtime,      // commit the stream the bridge fed during recording
        vivoraBatch,   // the outside provider's batch model, then the backend's text cleanup
        ordinaryBatch, // the transcription manager with `model`
    };

    Kind kind = Kind::ordinaryBatch;
    TranscriptionModel model = kDefaultTranscriptionModel;

    // `realtimeBridgeReady`: a realtime bridge exists and belongs to the session being transcribed. A realtime
    // session without its bridge (the relay was unavailable, or another press replaced it) goes the ordinary way.
    static TranscriptionRoad choose(TranscriptionModel sessionModel, bool realtimeBridgeReady);
    static TranscriptionRoad fallback() { return {Kind::ordinaryBatch, kDefaultTranscriptionModel}; }

    // A failed realtime or provider batch attempt falls back unless the dictation itself was cancelled (Escape, a
    // timeout, a new session): then the cancellation ends the run.
    static bool fallsBack(const std::exception_ptr& failure, bool taskCancelled);

    friend bool operator==(const TranscriptionRoad&, const TranscriptionRoad&) = default;
};

} // namespace orvane
