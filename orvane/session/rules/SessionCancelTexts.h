#pragma once

#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The status texts and trace wording of finishing and cancelling a session.
namespace session_cancel_text {

// What a cancelled recording says, by the shortcut that was held: the modifier-only shortcuts are named, every other
// preset reads as a cancel from the product's own interface.
std::string_view cancelText(GlobalHotkeyShortcutPreset preset);

// The number of non-empty pieces between newline characters: a one-line transcript counts 1 whatever its words.
std::size_t transcriptPieceCount(std::string_view transcript);

// "cancel_in_flight" details: "state=<state> words=<pieces>".
std::string cancelInFlightDetails(std::string_view stateTraceName, std::string_view transcript);

// "state=<state>", the details of a gesture that arrived in a state that does not serve it.
std::string ignoredGestureDetails(std::string_view stateTraceName);

// The memory line of held audio: the ring's capacity and four bytes per held sample.
std::string captureMemoryDescription(std::int64_t ringCapacityBytes, std::optional<std::size_t> finalizingSamples,
                                     std::optional<std::size_t> undoSamples);

// "dur_ms=<ms>" of audio held for undo, and "too_short_or_silent dur_ms=<ms>" of audio dropped instead; whole
// milliseconds, truncated.
std::string undoBannerDetails(double durationSeconds);
std::string undoDroppedDetails(double durationSeconds);

inline constexpr const char* kEarlyReleaseRollback =
    "Hotkey released before state reached .recording; rolling back optimistic startCapture.";
inline constexpr const char* kPostDispatchNoop = "delivery already dispatched; dictation completing normally";
inline constexpr const char* kUndoInjecting = "token flipped; performInjection will route to undo banner";
inline constexpr const char* kUndoFinalizing = "holding audio clip for «Вернуть»; transcription skipped";
inline constexpr const char* kUndoDroppedQueuedPress = "new dictation queued";

inline constexpr const char* kFinalizingHeldResult = "Dictation canceled with Escape (held for undo).";
inline constexpr const char* kFinalizingHeldTranscription =
    "Escape during finalizing — audio held for «Вернуть» (not transcribed).";
inline constexpr const char* kInFlightCancelledResult = "Dictation canceled with Escape.";
inline constexpr const char* kInFlightCancelledTranscription = "Dictation canceled with Escape before injection.";
inline constexpr const char* kRecordingHeldResult = "Recording canceled with Escape (held for undo).";
inline constexpr const char* kRecordingHeldTranscription =
    "Escape during recording — audio held for «Undo» (not transcribed).";
inline constexpr const char* kSessionCancelledTranscription =
    "Session canceled before cloud transcription finalization.";
inline constexpr const char* kSessionCancelledResult = "Session was canceled before injection.";

} // namespace session_cancel_text

} // namespace orvane
