#pragma once

#include <string_view>

namespace orvane {

// What the HUD and the status item show of a dictation. It follows the session state, but finalization and delivery
// also set it directly (completed, manual paste, cancelled) and it stays until the next synchronisation or reset.
enum class DictationProgressPhase {
    idle,
    recording,
    uploading,
    transcribing,
    injecting,
    completed,
    manualPaste,
    needsAttention,
    cancelled,
    error
};

// The case name, as log lines write it.
std::string_view name(DictationProgressPhase phase);

} // namespace orvane
