#pragma once

#include "orvane/records/DictationStageTexts.h"
#include "orvane/records/RecordJson.h"
#include "orvane/records/ReferenceDate.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The state of a dictation rebuilt from a recovered capture. JSON: optional "contextWord", required "status".
struct HistoryRecovery {
    enum class Status { waiting, processing, unknown, failed, completed };

    std::optional<std::uint32_t> contextWord;
    Status status = Status::waiting;

    static std::string_view statusRawValue(Status status);
    static std::optional<Status> statusFromRawValue(std::string_view text);

    OrderedJson toJson() const;
    // Keeps the status as stored; an unknown status or a context word outside 32 bits fails.
    [[nodiscard]] static std::expected<HistoryRecovery, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const HistoryRecovery&, const HistoryRecovery&) = default;
};

// One finished dictation as history keeps it: the entry file, the index and the ready-result outbox all carry this
// record. JSON keys are the field names; absent optional fields are left out; `id` is written in upper case and
// `createdAt` as seconds since the reference date.
struct DictationHistoryEntry {
    platform::Uuid id;
    ReferenceDate createdAt;
    std::optional<bool> createdAtIsKnown;
    std::string transcript;
    std::optional<std::string> rawTranscript;
    std::optional<DictationStageTexts> dictationStages;
    std::optional<HistoryRecovery> recovery;
    double durationSeconds = 0.0;
    std::int64_t audioFileSizeBytes = 0;
    std::optional<bool> audioRetained;

    // An absent flag means the audio is kept.
    bool keepsAudio() const { return audioRetained.value_or(true); }
    // A recovered dictation whose transcription has not finished and so has no text yet.
    bool isUnfinishedRecovery() const;
    // The text shown as the original: the original stage text of valid stage texts when it is not blank, else the raw
    // transcript when it is not blank, else none. Returned untrimmed.
    std::optional<std::string> originalText() const;

    // The same entry without its audio. Stage texts are checked against the id again, as every entry handed out is.
    DictationHistoryEntry withoutAudio() const;

    // Whether two entries record the same dictation: byte-exact texts, bit-exact times, stage texts compared by their
    // sorted-key encodings. The audio fields take no part, so an entry and its audio-free copy have the same content.
    static bool hasSameContent(const DictationHistoryEntry& a, const DictationHistoryEntry& b);

    // Fails when a time or duration is not finite.
    [[nodiscard]] std::expected<OrderedJson, RecordEncodeError> toJson() const;
    // Unknown members are ignored. Stage texts that are malformed or not valid for the decoded id are dropped, and a
    // recovery still "processing" reads as "unknown": that transcription cannot still be running.
    [[nodiscard]] static std::expected<DictationHistoryEntry, RecordDecodeError> fromJson(const Json& json);

    // Member by member; texts under canonical equivalence.
    friend bool operator==(const DictationHistoryEntry& a, const DictationHistoryEntry& b);
};

} // namespace orvane
