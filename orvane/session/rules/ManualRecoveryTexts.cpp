/*
 * Formats the detail strings of the manual-recovery trace events as space-separated key=value
 * text. The local helpers render flags as "true" or "false" and character counts as user-perceived
 * characters. countDetails is the common prefix that the replay and copy details extend. Each
 * function only builds a string and keeps no state.
 */
#include "orvane/session/rules/ManualRecoveryTexts.h"

#include "orvane/records/UnicodeText.h"
#include "orvane/session/rules/TranscriptText.h"

#include <cmath>

namespace orvane::manual_recovery_text {
namespace {

std::string_view recoveryFlag(bool value) {
    return value ? "true" : "false";
}

// Counts graphemes, so a character written as a letter plus a combining accent counts once and
// chars can differ from the byte length.
std::string recoveryCharacterCount(std::string_view text) {
    return std::to_string(unicode::graphemeCount(text));
}

} // namespace

std::string countDetails(std::string_view text) {
    return "chars=" + recoveryCharacterCount(text) + " words=" + std::to_string(transcriptWordCount(text));
}

std::string replayStartedDetails(std::string_view text, bool hasTarget) {
    return countDetails(text) + " hasTarget=" + std::string(recoveryFlag(hasTarget));
}

std::string copyDetails(std::string_view text, bool success) {
    return countDetails(text) + " success=" + std::string(recoveryFlag(success));
}

std::string ownsStateDetails(bool ownsState) {
    return "ownsState=" + std::string(recoveryFlag(ownsState));
}

std::string blockedSecureDetails(std::string_view reason, bool ownsState) {
    return "reason=" + std::string(reason) + " " + ownsStateDetails(ownsState);
}

std::string manualReplayCompletedDetails(bool ownsState) {
    return "replayed ⌘V with last transcript " + ownsStateDetails(ownsState);
}

std::string undoTranscribeStartedDetails(std::size_t samples, double durationSeconds) {
    // Truncation toward zero drops the fraction: 1.9996 s gives 1999.6 ms and reports dur_ms=1999.
    const auto milliseconds = static_cast<long long>(std::trunc(durationSeconds * 1000.0));
    return "samples=" + std::to_string(samples) + " dur_ms=" + std::to_string(milliseconds);
}

std::string undoSilenceSuppressedDetails(std::string_view reason, std::string_view candidate) {
    return "reason=" + std::string(reason) + " chars=" + recoveryCharacterCount(candidate);
}

std::string undoRestoreStartedDetails(const std::optional<FocusedElementCapture>& liveTarget, std::string_view text,
                                      bool trailingIncomplete) {
    // A field without a role shows "?" while no field at all shows "nil", so the two cases stay
    // distinct in the trace.
    const std::string role = !liveTarget ? "nil" : liveTarget->role.value_or("?");
    return "live_target=" + role + " chars=" + recoveryCharacterCount(text) +
           " trail_incomplete=" + std::string(recoveryFlag(trailingIncomplete));
}

} // namespace orvane::manual_recovery_text
