/*
 * Encodes and decodes the outbox sidecar and compares it with its audio file and with another
 * entry. encode puts the entry's own JSON under "entry" and writes it with sorted keys, throwing
 * invalidPayload on any writer or entry failure. decode reads the three members back into a fresh
 * sidecar, and failures surface as RecordDecodeError.
 */
#include "orvane/history/ReadyResultOutboxSidecar.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/history/ReadyResultOutboxError.h"

namespace orvane {

std::string ReadyResultOutboxSidecar::encode() const {
    auto entryJson = entry.toJson();
    if (!entryJson) {
        throw ReadyResultOutboxError(ReadyResultOutboxErrorCode::invalidPayload, entryJson.error().message());
    }
    OrderedJson json = OrderedJson::object();
    json["audioSHA256"] = audioSHA256;
    json["entry"] = std::move(*entryJson);
    json["version"] = version;
    // Key order is fixed here, so the same sidecar always encodes to the same bytes.
    auto written = JsonWriter(JsonWriterOptions{JsonKeyOrder::sorted, true, false}).write(json);
    if (!written) {
        throw ReadyResultOutboxError(ReadyResultOutboxErrorCode::invalidPayload, written.error().message());
    }
    return std::move(*written);
}

std::expected<ReadyResultOutboxSidecar, RecordDecodeError> ReadyResultOutboxSidecar::decode(std::string_view bytes) {
    return recordjson::decodeBytes<ReadyResultOutboxSidecar>(bytes, "ReadyResultOutboxSidecar", [](const Json& json) {
        return recordjson::guarded<ReadyResultOutboxSidecar>([&] {
            const JsonObjectReader reader(json, "ReadyResultOutboxSidecar");
            ReadyResultOutboxSidecar sidecar;
            sidecar.version = reader.integer("version");
            sidecar.entry = recordjson::unwrap(DictationHistoryEntry::fromJson(reader.object("entry")));
            sidecar.audioSHA256 = reader.string("audioSHA256");
            return sidecar;
        });
    });
}

bool ReadyResultOutboxSidecar::matchesAudio(const std::optional<ReadyResultOutboxAudioState>& audio) const {
    // Every condition must hold. With audio kept, the sidecar needs version 1, a present file, and
    // a size equal to the file's byte count with matching digests: 2048 bytes on disk against
    // audioFileSizeBytes 2048 passes only if the digests agree.
    if (entry.keepsAudio()) {
        // The non-negative check comes before the cast, since a negative size would become a huge
        // unsigned value.
        return version == 1 && audio && entry.audioFileSizeBytes >= 0 &&
               static_cast<std::uint64_t>(entry.audioFileSizeBytes) == audio->byteCount && audioSHA256 == audio->sha256;
    }
    // Without audio, the sidecar needs version 2, no file, size 0 and the empty-input digest.
    return version == 2 && !audio && entry.audioFileSizeBytes == 0 && audioSHA256 == kEmptyInputSHA256;
}

// Stricter than hasSameContent: the audio flag and size, the stage texts and both transcripts must
// also be equal.
bool ReadyResultOutboxSidecar::isSameEntry(const DictationHistoryEntry& a, const DictationHistoryEntry& b) {
    return DictationHistoryEntry::hasSameContent(a, b) && a.audioRetained == b.audioRetained &&
           a.audioFileSizeBytes == b.audioFileSizeBytes && a.dictationStages == b.dictationStages &&
           a.rawTranscript == b.rawTranscript && a.transcript == b.transcript;
}

} // namespace orvane
