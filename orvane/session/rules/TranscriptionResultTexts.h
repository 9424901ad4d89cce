#pragma once

#include "orvane/records/TranscriptionRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::resulttrace {

inline constexpr std::string_view kLateResponseIgnored = "late_response_ignored";
inline constexpr std::string_view kCloudTranscriptionCompleted = "cloud_transcription_completed";
inline constexpr std::string_view kFinalizationSucceeded = "finalization_succeeded";
inline constexpr std::string_view kFinalizationFailed = "finalization_failed";
inline constexpr std::string_view kSilenceSuppressed = "silence_suppressed_silent_noop";
inline constexpr std::string_view kDirectTextCleanupFallback = "direct_text_cleanup_fallback";
inline constexpr std::string_view kUnspecifiedSuppressionReason = "unspecified";
inline constexpr std::string_view kSuppressedInjectionResult = "Backend rejected result; no text retained.";

// The one-line diagnostic of a finished transcription: its warning, else what arrived, else that nothing did.
std::string completedDebugMessage(const TranscriptionResponse& response, std::string_view trimmedText);
// "provider=… request_id=<UPPER> chars=… words=… transcription_ms=…" (characters are user-perceived ones).
std::string cloudCompletedDetails(const TranscriptionResponse& response, std::string_view trimmedText,
                                  std::int64_t transcriptionMilliseconds);
// "processed_segments=… transcript_chars=… transcript_words=… transcription_ms=… provider=… request_id=<UPPER>".
std::string succeededDetails(std::int64_t processedSegments, std::string_view transcript,
                             std::int64_t transcriptionMilliseconds, const TranscriptionResponse& response);
// "transcription_ms=<ms> <description>".
std::string failedDetails(std::int64_t transcriptionMilliseconds, std::string_view description);
// "source_model=<raw model> fallback=raw".
std::string cleanupFallbackDetails(TranscriptionModel sourceModel);
// The raw text worth keeping beside the transcript: trimmed, none when absent, blank or the transcript itself.
std::optional<std::string> keptRawTranscript(const std::optional<std::string>& rawText, std::string_view trimmedText);

} // namespace orvane::resulttrace
