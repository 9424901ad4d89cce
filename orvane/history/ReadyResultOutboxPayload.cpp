/*
 * Checks a dictation payload against the outbox's rules. validate throws invalidPayload at the
 * first rule that fails; meetsAdmissionLimits applies only the size rules and answers with a bool
 * instead of throwing.
 */
#include "orvane/history/ReadyResultOutboxPayload.h"

#include "orvane/history/ReadyResultOutboxError.h"

#include <cmath>

namespace orvane {
namespace {

// Never returns, so each check below ends its path with the throw.
[[noreturn]] void refuse(std::string detail) {
    throw ReadyResultOutboxError(ReadyResultOutboxErrorCode::invalidPayload, std::move(detail));
}

} // namespace

void ReadyResultOutboxPayload::validate(std::size_t audioByteCount) const {
    if (entry.transcript.empty() || entry.transcript.size() > kTranscriptLimitBytes) {
        refuse("transcript length");
    }
    if (entry.rawTranscript && entry.rawTranscript->size() > kTranscriptLimitBytes) {
        refuse("raw transcript length");
    }
    if (entry.dictationStages && !entry.dictationStages->isValid(entry.id)) {
        refuse("stage texts of another request or invalid");
    }
    // Equal sides mean a mismatch: an entry keeping audio with 0 bytes gives true == true, and an
    // entry keeping none with 5 bytes gives false == false; both are refused.
    if (entry.keepsAudio() == (audioByteCount == 0)) {
        refuse("audio present where the entry keeps none, or missing where it keeps it");
    }
    // The negative test runs before the cast: -1 cast to an unsigned 64-bit value would become
    // 2^64 - 1 instead of being refused as negative.
    if (audioByteCount > kAudioLimitBytes || entry.audioFileSizeBytes < 0 ||
        static_cast<std::uint64_t>(entry.audioFileSizeBytes) != audioByteCount) {
        refuse("audio size");
    }
    // Negative zero passes: it compares equal to zero.
    if (!std::isfinite(entry.durationSeconds) || entry.durationSeconds < 0.0) {
        refuse("duration");
    }
}

bool ReadyResultOutboxPayload::meetsAdmissionLimits() const {
    // Unlike validate, an empty transcript, invalid stage texts, a bad duration and whether the
    // entry keeps audio are not checked here.
    return entry.audioFileSizeBytes >= 0 && static_cast<std::uint64_t>(entry.audioFileSizeBytes) == audioM4A.size() &&
           audioM4A.size() <= kAudioLimitBytes && entry.transcript.size() <= kTranscriptLimitBytes &&
           (!entry.rawTranscript || entry.rawTranscript->size() <= kTranscriptLimitBytes);
}

} // namespace orvane
