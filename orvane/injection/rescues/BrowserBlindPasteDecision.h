#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/pipeline/PressTimeSnapshot.h"
#include "orvane/injection/rescues/BrowserWindowTitleRules.h"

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

    // The two rules, for a delivery to the target captured at press; the caller asks the cold-tab rule first. Both
    // read their switches anew: the cold-tab rule needs "browserColdTabBlindPasteEnabled", Chrome itself, a press
    // that saw only the window, a stable frontmost window, the dark verdict, no secure preflight and an allow-listed
    // origin; the dark-tree rule needs its own switch on, the inject-time rescue off, any Chromium browser and the
    // same press facts, and takes any origin ("unproven" without one).
    static std::optional<BrowserBlindPasteDecision>
    coldTabAllowlisted(const PressTimeSnapshot& snapshot, const ChannelDefaults& defaults, const WebChatHosts& hosts);
    static std::optional<BrowserBlindPasteDecision>
    darkTreeFallback(const PressTimeSnapshot& snapshot, const ChannelDefaults& defaults, const WebChatHosts& hosts);
    // Why the dark-tree rule does (not) decide, first reason first ("eligible" when it would); it does not read the
    // dark-tree switch itself (the caller records "off").
    static std::string darkTreeBlockedReason(const PressTimeSnapshot& snapshot, const ChannelDefaults& defaults);
    // Why the cold-tab rule does (not) decide ("eligible_" and the origin when it would); reads no switch.
    static std::string coldTabBlockedReason(const PressTimeSnapshot& snapshot, const WebChatHosts& hosts);
    // The host of the dark verdict's URL, else the origin named by the window title.
    static std::optional<std::string> originOf(const PressTimeSnapshot& snapshot, const WebChatHosts& hosts);

    friend bool operator==(const BrowserBlindPasteDecision&, const BrowserBlindPasteDecision&) = default;
};

} // namespace orvane
