/*
 * Builds the debug messages and trace details logged when a cloud transcription completes,
 * succeeds, fails or falls back. It also decides whether the raw transcript is worth keeping
 * beside the final text. Character counts are grapheme clusters and word counts come from
 * transcriptWordCount, so every details line counts text the same way.
 */
#include "orvane/session/rules/TranscriptionResultTexts.h"

#include "orvane/foundation/TextChecks.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/session/rules/TranscriptText.h"

namespace orvane::resulttrace {

std::string completedDebugMessage(const TranscriptionResponse& response, std::string_view trimmedText) {
    // A non-empty warning takes precedence over the character count, and an empty warning string
    // is treated as none.
    if (response.warning && !response.warning->empty()) {
        return "Cloud transcription completed with warning: " + *response.warning;
    }
    if (!trimmedText.empty()) {
        // Counts grapheme clusters, so an e followed by a combining accent counts as 1 character.
        return "Cloud transcription completed via " + response.provider + " with " +
               std::to_string(unicode::graphemeCount(trimmedText)) + " characters.";
    }
    return "Cloud transcription completed but returned an empty transcript.";
}

std::string cloudCompletedDetails(const TranscriptionResponse& response, std::string_view trimmedText,
                                  std::int64_t transcriptionMilliseconds) {
    // The request ID is written through upperString, and the counts are taken over the trimmed
    // text passed in.
    return "provider=" + response.provider + " request_id=" + response.requestID.upperString() +
           " chars=" + std::to_string(unicode::graphemeCount(trimmedText)) +
           " words=" + std::to_string(transcriptWordCount(trimmedText)) +
           " transcription_ms=" + std::to_string(transcriptionMilliseconds);
}

std::string succeededDetails(std::int64_t processedSegments, std::string_view transcript,
                             std::int64_t transcriptionMilliseconds, const TranscriptionResponse& response) {
    // Counts the transcript passed in, which may differ from the response text. Provider and
    // request_id come last here, unlike in cloudCompletedDetails.
    return "processed_segments=" + std::to_string(processedSegments) +
           " transcript_chars=" + std::to_string(unicode::graphemeCount(transcript)) +
           " transcript_words=" + std::to_string(transcriptWordCount(transcript)) +
           " transcription_ms=" + std::to_string(transcriptionMilliseconds) + " provider=" + response.provider +
           " request_id=" + response.requestID.upperString();
}

std::string failedDetails(std::int64_t transcriptionMilliseconds, std::string_view description) {
    // The description follows one space with no key, so it forms the tail of the line.
    return "transcription_ms=" + std::to_string(transcriptionMilliseconds) + " " + std::string(description);
}

std::string cleanupFallbackDetails(TranscriptionModel sourceModel) {
    return "source_model=" + std::string(rawValue(sourceModel)) + " fallback=raw";
}

std::optional<std::string> keptRawTranscript(const std::optional<std::string>& rawText, std::string_view trimmedText) {
    if (!rawText) {
        return std::nullopt;
    }
    const std::string_view raw = trimmedWhitespaceAndNewlines(*rawText);
    // Raw text is kept only when, after trimming, it differs from the final trimmed text. Equal or
    // blank raw text yields none.
    if (raw.empty() || raw == trimmedText) {
        return std::nullopt;
    }
    return std::string(raw);
}

} // namespace orvane::resulttrace
