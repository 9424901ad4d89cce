#pragma once

#include "concurrency/Error.h"

#include <string_view>

namespace orvane {

enum class RealtimeVivoraErrorCode {
    relayUnavailable,
    unsupportedSampleRate,
    startupBufferExceeded,
    connectionFailed,
    providerRejected,
    timedOut,
    emptyTranscript,
};

// The one terminal failure of a realtime dictation. Its message is the Russian text the user sees; the coordinator
// falls back to a batch transcription on any of them.
class RealtimeVivoraError : public CodedError<RealtimeVivoraErrorCode> {
public:
    using Code = RealtimeVivoraErrorCode;

    explicit RealtimeVivoraError(Code code);

    static std::string_view localizedDescription(Code code);

    friend bool operator==(const RealtimeVivoraError& a, const RealtimeVivoraError& b) { return a.code() == b.code(); }
};

} // namespace orvane
