/*
 * Maps each blind-paste mode to its stored string and back; parsing tries each mode's string in
 * turn and gives none for any other text.
 */
#include "orvane/injection/BrowserBlindPasteDecision.h"

namespace orvane {

std::string_view rawValue(BrowserBlindPasteMode mode) {
    switch (mode) {
    case BrowserBlindPasteMode::coldTabAllowlisted:
        return "cold_tab_allowlisted";
    case BrowserBlindPasteMode::darkTreeFallback:
        return "dark_tree_fallback";
    }
    // Reached only for a value outside the enumerators, which then reads as the dark-tree
    // fallback.
    return "dark_tree_fallback";
}

std::optional<BrowserBlindPasteMode> browserBlindPasteModeFromRaw(std::string_view raw) {
    for (const auto mode : {BrowserBlindPasteMode::coldTabAllowlisted, BrowserBlindPasteMode::darkTreeFallback}) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace orvane
