/*
 * Names each progress phase by its exact case name, for log lines.
 */
#include "orvane/session/rules/DictationProgressPhase.h"

namespace orvane {

std::string_view name(DictationProgressPhase phase) {
    switch (phase) {
    case DictationProgressPhase::idle:
        return "idle";
    case DictationProgressPhase::recording:
        return "recording";
    case DictationProgressPhase::uploading:
        return "uploading";
    case DictationProgressPhase::transcribing:
        return "transcribing";
    case DictationProgressPhase::injecting:
        return "injecting";
    case DictationProgressPhase::completed:
        return "completed";
    case DictationProgressPhase::manualPaste:
        return "manualPaste";
    case DictationProgressPhase::needsAttention:
        return "needsAttention";
    case DictationProgressPhase::cancelled:
        return "cancelled";
    case DictationProgressPhase::error:
        return "error";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it is
    // logged as idle rather than left without a name.
    return "idle";
}

} // namespace orvane
