#pragma once

#include "orvane/injection/PressTimeSnapshot.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Why a blind paste into a browser whose tree is dark may go out: a web-chat tab on the allow-list, or the general
// dark-tree fallback.
enum class BrowserBlindPasteMode { coldTabAllowlisted, darkTreeFallback };
std::string_view rawValue(BrowserBlindPasteMode mode);
std::optional<BrowserBlindPasteMode> browserBlindPasteModeFromRaw(std::string_view raw);

// A blind browser paste that was allowed: the snapshot it was judged on, the web origin it aims at ("unproven" for a
// dark-tree paste whose origin is not known) and why.
struct BrowserBlindPasteDecision {
    PressTimeSnapshot pressTime;
    std::string origin;
    BrowserBlindPasteMode mode = BrowserBlindPasteMode::darkTreeFallback;

    friend bool operator==(const BrowserBlindPasteDecision&, const BrowserBlindPasteDecision&) = default;
};

} // namespace orvane
