/*
 * Converts a pending history payload into the outbox's entry and audio pair by copying its fields
 * across.
 */
#include "orvane/session/rules/PendingHistoryPayloadOutbox.h"

#include "orvane/session/rules/PendingHistoryPayload.h"

namespace orvane {

ReadyResultOutboxPayload makeReadyResultOutboxPayload(const PendingHistoryPayload& payload) {
    DictationHistoryEntry entry;
    entry.id = payload.requestID;
    entry.createdAt = ReferenceDate::fromWall(payload.createdAt);
    entry.transcript = payload.transcript;
    entry.rawTranscript = payload.rawTranscript;
    // Stage texts that fail the validity check for this request ID are dropped, and the entry then
    // has no stages.
    if (payload.dictationStages && payload.dictationStages->isValid(payload.requestID)) {
        entry.dictationStages = payload.dictationStages;
    }
    entry.durationSeconds = payload.durationSeconds;
    // Records the byte count of the M4A data, which is also copied into the returned payload.
    entry.audioFileSizeBytes = static_cast<std::int64_t>(payload.audioM4A.size());
    return {std::move(entry), payload.audioM4A};
}

} // namespace orvane
