#pragma once

#include "orvane/records/DictationHistoryEntry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

// A finished dictation on its way into history: the entry it becomes and its M4A audio, empty when the entry keeps
// none. The audio is opaque bytes here; nothing checks that it is M4A.
struct ReadyResultOutboxPayload {
    DictationHistoryEntry entry;
    std::vector<std::uint8_t> audioM4A;

    static constexpr std::size_t kTranscriptLimitBytes = 131'072;
    static constexpr std::size_t kAudioLimitBytes = 67'108'864;

    // Throws ReadyResultOutboxError::invalidPayload unless: a transcript of 1 to 131,072 UTF-8 bytes; a raw transcript
    // of at most that; stage texts absent or valid for the entry's id; audio present exactly when the entry keeps it,
    // at most 64 MiB and of the entry's recorded size; a duration of zero or a positive finite number.
    void validate(std::size_t audioByteCount) const;

    // The size limits alone, for admitting a result into memory: recorded size equal to the audio, audio at most
    // 64 MiB, transcript and raw transcript at most 131,072 UTF-8 bytes each.
    bool meetsAdmissionLimits() const;

    friend bool operator==(const ReadyResultOutboxPayload&, const ReadyResultOutboxPayload&) = default;
};

} // namespace orvane
