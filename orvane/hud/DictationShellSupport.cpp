/*
 * Gives each HUD phase its case name for log lines.
 */
#include "orvane/hud/DictationShellSupport.h"

namespace orvane {

std::string_view name(DictationHUDPhase phase) {
    switch (phase) {
    case DictationHUDPhase::hidden:
        return "hidden";
    case DictationHUDPhase::idle:
        return "idle";
    case DictationHUDPhase::recording:
        return "recording";
    case DictationHUDPhase::transcribing:
        return "transcribing";
    case DictationHUDPhase::manualPaste:
        return "manualPaste";
    case DictationHUDPhase::error:
        return "error";
    }
    // Reached only for a value outside the enumerators, which then logs under the first case's
    // name.
    return "hidden";
}

} // namespace orvane
