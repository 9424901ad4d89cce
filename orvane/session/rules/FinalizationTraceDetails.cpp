/*
 * Formats the details strings of the finalization trace events as space-separated key=value pairs.
 * The duration helper turns seconds into whole milliseconds, rounding the way printf's "%.0f" does
 * rather than truncating.
 */
#include "orvane/session/rules/FinalizationTraceDetails.h"

#include "orvane/records/UnicodeText.h"

#include <algorithm>
#include <cstdio>

namespace orvane::finalizationtrace {
namespace {

// Whole milliseconds of a duration in seconds, rounded the way "%.0f" rounds.
std::string wholeMillisecondsText(double seconds) {
    char buffer[64];
    // Rounds: 0.0126 s is 12.6 ms and prints as "13".
    std::snprintf(buffer, sizeof buffer, "%.0f", seconds * 1000.0);
    return buffer;
}

std::string_view booleanWord(bool value) {
    return value ? "true" : "false";
}

} // namespace

std::string requestedDetails(double holdSeconds, std::int64_t tailMilliseconds,
                             ReleaseAnchorPolicy::FinalizeSource stopReason) {
    // Example: 1.5 s of hold and 250 ms of tail give "hold_ms=1500 tail_ms=250 stop_reason="
    // followed by the stop reason's raw value.
    std::string details = "hold_ms=" + wholeMillisecondsText(holdSeconds);
    details += " tail_ms=" + std::to_string(tailMilliseconds);
    details += " stop_reason=";
    details += ReleaseAnchorPolicy::rawValue(stopReason);
    return details;
}

std::string deadlineScheduledDetails(std::uint64_t timeoutSeconds) {
    return "timeout_s=" + std::to_string(timeoutSeconds);
}

std::string timedOutDetails(std::uint64_t timeoutSeconds, bool recoveryAvailable) {
    // Built on the scheduled details, so both events share the same timeout_s prefix.
    std::string details = deadlineScheduledDetails(timeoutSeconds);
    details += " recovery_available=";
    details += booleanWord(recoveryAvailable);
    return details;
}

std::string startedDetails(double captureSeconds, std::size_t sampleCount, std::int64_t releaseToStartMilliseconds,
                           const InjectionAnchor& anchor) {
    std::string details = "capture_ms=" + wholeMillisecondsText(captureSeconds);
    details += " samples=" + std::to_string(sampleCount);
    // A negative gap, such as one from clocks read out of order, is written as 0.
    details +=
        " release_to_transcription_start_ms=" + std::to_string(std::max<std::int64_t>(0, releaseToStartMilliseconds));
    // Only a press anchor is written as press; every other anchor is written as fresh.
    details += anchor.isPress() ? " anchor=press" : " anchor=fresh";
    return details;
}

std::string realtimeCommittedDetails(std::string_view committedText) {
    // Counts with unicode::graphemeCount rather than bytes, so the figure does not follow the
    // UTF-8 length of the text.
    return "provider=elevenlabs_vivora_v2_realtime postprocess=backend chars=" +
           std::to_string(unicode::graphemeCount(committedText));
}

} // namespace orvane::finalizationtrace
