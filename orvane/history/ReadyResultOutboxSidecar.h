#pragma once

#include "orvane/history/ReadyResultOutboxRecords.h"
#include "orvane/records/DictationHistoryEntry.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The JSON file that makes an outbox record complete: the entry, and the digest of the audio file beside it. One
// object with the members "audioSHA256", "entry" and "version", keys sorted at every level, no white space. Version 1
// means the entry keeps its audio, version 2 that it keeps none (and the digest is that of empty input).
struct ReadyResultOutboxSidecar {
    std::int64_t version = 1;
    DictationHistoryEntry entry;
    std::string audioSHA256;

    static constexpr std::string_view kEmptyInputSHA256 =
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

    // The version that belongs to an entry: 1 when it keeps its audio, else 2.
    static std::int64_t versionFor(const DictationHistoryEntry& entry) { return entry.keepsAudio() ? 1 : 2; }

    // The file's bytes. Throws ReadyResultOutboxError::invalidPayload when the entry cannot be encoded (a time that is
    // not finite, text that is not UTF-8).
    std::string encode() const;
    // Members in any order; unknown members are ignored.
    [[nodiscard]] static std::expected<ReadyResultOutboxSidecar, RecordDecodeError> decode(std::string_view bytes);

    // Whether the sidecar agrees with itself and with the audio file of its record (none when there is no file).
    bool matchesAudio(const std::optional<ReadyResultOutboxAudioState>& audio) const;

    // Whether two entries are the same result to the last field: same content, same audio flag and size, the same
    // stage texts and raw transcript.
    static bool isSameEntry(const DictationHistoryEntry& a, const DictationHistoryEntry& b);
};

} // namespace orvane
