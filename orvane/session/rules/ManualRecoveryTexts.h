#pragma once

#include "orvane/injection/targeting/FocusedElementCapture.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The trace details of taking an undelivered text by hand: the manual-paste replay and copy, and «Вернуть» (the undo
// transcription of held audio and the replay of a cancelled text). Texts are counted in user-perceived characters and
// in words between white space and line breaks.
namespace orvane::manual_recovery_text {

// "chars=" and the character count, " words=" and the word count.
std::string countDetails(std::string_view text);
// The counts, then " hasTarget=" and whether the text has a field to go back to.
std::string replayStartedDetails(std::string_view text, bool hasTarget);
// The counts, then " success=" and whether the clipboard took the text.
std::string copyDetails(std::string_view text, bool success);
// "ownsState=" and whether the replay still owned the recoverable text when its outcome arrived.
std::string ownsStateDetails(bool ownsState);
// "reason=", the reason, " ownsState=" and whether the replay owned the text.
std::string blockedSecureDetails(std::string_view reason, bool ownsState);
std::string manualReplayCompletedDetails(bool ownsState);
inline constexpr std::string_view kManualReplayFailedDetails =
    "replay failed (empty transcript / pasteboard write / ⌘V dispatch)";

// "samples=", the number of samples, " dur_ms=" and the duration in whole milliseconds (fraction dropped).
std::string undoTranscribeStartedDetails(std::size_t samples, double durationSeconds);
// "reason=", the suppression reason, " chars=" and the character count of the text that came back.
std::string undoSilenceSuppressedDetails(std::string_view reason, std::string_view candidate);
inline constexpr std::string_view kUndoTranscribeEmptyDetails = "clip kept, banner re-shown";
inline constexpr std::string_view kUndoPostPasteSupersededDetails = "post_paste";
inline constexpr std::string_view kUndoReplaySupersededDetails = "new press/session during focus-settle";
inline constexpr std::string_view kUndoRestorePlannerDetails = "boundary-aware «Вернуть»";
// "live_target=" and the live field's role ("?" without one, "nil" without a field), " chars=" and the count,
// " trail_incomplete=" and the flag.
std::string undoRestoreStartedDetails(const std::optional<FocusedElementCapture>& liveTarget, std::string_view text,
                                      bool trailingIncomplete);

} // namespace orvane::manual_recovery_text
