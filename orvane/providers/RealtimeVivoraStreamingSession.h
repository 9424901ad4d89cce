#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Task.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The committed transcript of one realtime dictation.
struct RealtimeVivoraResult {
    std::string text; // trimmed, never empty
    std::optional<std::string> rawText;
    bool trailingWasIncompleteSignal = false;

    friend bool operator==(const RealtimeVivoraResult&, const RealtimeVivoraResult&) = default;
};

// One capture buffer: mono samples in -1...1 at the capture's rate.
struct RealtimeAudioChunk {
    std::vector<float> samples;
    double sampleRate = 0;
};

// How the capture bridge holds a realtime session. `start` and `append` never throw: the session keeps its first
// failure and `finish` reports it (a RealtimeVivoraError, or CancellationError when the awaiting task is cancelled).
class RealtimeVivoraStreamingSession {
public:
    virtual ~RealtimeVivoraStreamingSession() = default;

    virtual concurrency::Task<void> start() = 0;
    virtual concurrency::Task<void> append(std::vector<float> samples, double sampleRate) = 0;
    virtual concurrency::Task<RealtimeVivoraResult> finish(concurrency::Duration timeout) = 0;
    virtual concurrency::Task<void> cancel() = 0;
};

} // namespace orvane
