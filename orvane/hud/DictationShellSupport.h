#pragma once

#include <string>
#include <string_view>

namespace orvane {

// What the HUD shows, in this order from nothing to the error pill.
enum class DictationHUDPhase { hidden, idle, recording, transcribing, manualPaste, error };

// The case name, as log lines write it.
std::string_view name(DictationHUDPhase phase);

// The colour family of a status; the views choose the colours.
enum class DictationShellTone { neutral, ready, active, success, warning, error };

// What the HUD shows for one phase.
struct DictationHUDSnapshot {
    DictationHUDPhase phase = DictationHUDPhase::hidden;
    std::string title;
    std::string subtitle; // may be empty
    std::string symbolName = "mic";
    DictationShellTone tone = DictationShellTone::neutral;
    // The manual-paste toast does not dismiss itself.
    bool persistent = false;
    // The manual-paste toast offers to return a cancelled dictation.
    bool isUndoAction = false;

    friend bool operator==(const DictationHUDSnapshot&, const DictationHUDSnapshot&) = default;
};

// A title and the line below it.
struct HUDTextPair {
    std::string title;
    std::string subtitle;

    friend bool operator==(const HUDTextPair&, const HUDTextPair&) = default;
};

} // namespace orvane
