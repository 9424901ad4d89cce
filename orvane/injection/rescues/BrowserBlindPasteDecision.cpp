/*
 * Decides whether a paste may go out blind into a browser whose accessibility tree stayed dark at
 * press, under one of two rules, and builds reason strings saying why each rule would or would not
 * fire. Both rules read only the press-time snapshot, the channel switches and the web-chat host
 * table. They share the stable-window press test and the origin lookup, which prefers the host of
 * the exhausted re-probe's URL and falls back to the window title. The reason functions test each
 * rule's conditions one by one in a fixed order, so telemetry names the first one that failed.
 */
#include "orvane/injection/rescues/BrowserBlindPasteDecision.h"

#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"

namespace orvane {
namespace {

// The host part of an absolute URL ("scheme://[user@]host[:port]/…"), as written; none without one.
std::optional<std::string> urlHostOf(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return std::nullopt;
    }
    auto authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // A bracketed literal such as "[::1]:80" yields "::1". A '[' with no closing ']' empties the
    // authority, so the result is none.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        authority = close == std::string_view::npos ? std::string_view() : authority.substr(1, close - 1);
    } else {
        authority = authority.substr(0, authority.find(':'));
    }
    if (authority.empty()) {
        return std::nullopt;
    }
    return std::string(authority);
}

// Exact membership in the Chromium bundle list. An absent bundle is never Chromium.
bool isChromiumBrowser(const std::optional<std::string>& bundle) {
    return bundle && chromiumBrowserBundleIDs().contains(*bundle);
}

// The press facts both rules share, after the bundle test.
bool pressSawOnlyAStableWindow(const PressTimeSnapshot& s) {
    // All three must hold: the press resolved to the window role itself, the window was stable for
    // a forced paste, and it was frontmost at press.
    return s.pressRole == "AXWindow" && s.forcedPasteWindowStable && s.isFrontmostAtPress;
}

} // namespace

std::optional<std::string> BrowserBlindPasteDecision::originOf(const PressTimeSnapshot& snapshot,
                                                               const WebChatHosts& hosts) {
    // A URL from which no host can be parsed falls through to the window title instead of ending
    // the lookup.
    if (const auto* exhausted = snapshot.browserReprobeVerdict.asExhausted(); exhausted && exhausted->focusedURL) {
        if (auto host = urlHostOf(*exhausted->focusedURL)) {
            return host;
        }
    }
    return webChatOriginFromWindowTitle(snapshot.windowTitle, hosts);
}

std::optional<BrowserBlindPasteDecision>
BrowserBlindPasteDecision::coldTabAllowlisted(const PressTimeSnapshot& snapshot, const ChannelDefaults& defaults,
                                              const WebChatHosts& hosts) {
    // Only Chrome's host family qualifies here, whereas the dark-tree rule accepts any bundle in
    // the Chromium list.
    if (!browserColdTabBlindPasteEnabled(defaults) || !isInHostFamily(HostFamily::googleChrome, snapshot.bundleID) ||
        !pressSawOnlyAStableWindow(snapshot) || !snapshot.browserReprobeVerdict.isDark() ||
        snapshot.securePreflightBlocked) {
        return std::nullopt;
    }
    auto origin = originOf(snapshot, hosts);
    // Without an origin this rule declines. It never uses "unproven".
    if (!origin || !isAllowlistedWebChatHost(*origin, hosts)) {
        return std::nullopt;
    }
    return BrowserBlindPasteDecision{snapshot, std::move(*origin), BrowserBlindPasteMode::coldTabAllowlisted};
}

std::optional<BrowserBlindPasteDecision> BrowserBlindPasteDecision::darkTreeFallback(const PressTimeSnapshot& snapshot,
                                                                                     const ChannelDefaults& defaults,
                                                                                     const WebChatHosts& hosts) {
    // The dark-tree rule stands down whenever the inject-time rescue switch is on, even if its own
    // switch is set.
    if (!browserDarkTreeBlindPasteEnabled(defaults) || browserInjectTimeRescueEnabled(defaults) ||
        !isChromiumBrowser(snapshot.bundleID) || !pressSawOnlyAStableWindow(snapshot) ||
        !snapshot.browserReprobeVerdict.isDark() || snapshot.securePreflightBlocked) {
        return std::nullopt;
    }
    // Here the origin only labels the decision. A missing origin becomes "unproven" and does not
    // block.
    return BrowserBlindPasteDecision{snapshot, originOf(snapshot, hosts).value_or("unproven"),
                                     BrowserBlindPasteMode::darkTreeFallback};
}

std::string BrowserBlindPasteDecision::darkTreeBlockedReason(const PressTimeSnapshot& snapshot,
                                                             const ChannelDefaults& defaults) {
    if (browserInjectTimeRescueEnabled(defaults)) {
        return "blocked_b1_active";
    }
    if (!isChromiumBrowser(snapshot.bundleID)) {
        return "blocked_bundle";
    }
    if (snapshot.pressRole != "AXWindow") {
        return "blocked_press_role";
    }
    if (!snapshot.forcedPasteWindowStable) {
        return "blocked_window_unstable";
    }
    if (!snapshot.isFrontmostAtPress) {
        return "blocked_not_frontmost";
    }
    // The verdict is split into its kinds so each gets its own reason. For example, a not-run
    // verdict appends its reason's raw value to "blocked_verdict_notrun_".
    const auto& verdict = snapshot.browserReprobeVerdict;
    if (const auto* notRun = verdict.asNotRun()) {
        return "blocked_verdict_notrun_" + std::string(rawValue(notRun->reason));
    }
    if (verdict.asSubstituted()) {
        return "blocked_verdict_substituted";
    }
    // Reached only after the not-run and substituted kinds are ruled out, and the verdict is then
    // read as exhausted.
    if (verdict.asExhausted()->sawWebArea) {
        return "blocked_verdict_saw_webarea";
    }
    // Secure preflight is checked after the verdict, so a blocked preflight with a substituted
    // verdict reports "blocked_verdict_substituted".
    if (snapshot.securePreflightBlocked) {
        return "blocked_secure_preflight";
    }
    return "eligible";
}

std::string BrowserBlindPasteDecision::coldTabBlockedReason(const PressTimeSnapshot& snapshot,
                                                            const WebChatHosts& hosts) {
    // Same press checks as the dark-tree reasons, but verdict reasons carry a "blocked_b1_"
    // prefix, and the origin is resolved last.
    if (!isInHostFamily(HostFamily::googleChrome, snapshot.bundleID)) {
        return "blocked_bundle";
    }
    if (snapshot.pressRole != "AXWindow") {
        return "blocked_press_role";
    }
    if (!snapshot.forcedPasteWindowStable) {
        return "blocked_window_unstable";
    }
    if (!snapshot.isFrontmostAtPress) {
        return "blocked_not_frontmost";
    }
    const auto& verdict = snapshot.browserReprobeVerdict;
    if (const auto* notRun = verdict.asNotRun()) {
        return "blocked_b1_notrun_" + std::string(rawValue(notRun->reason));
    }
    if (verdict.asSubstituted()) {
        return "blocked_b1_substituted";
    }
    if (verdict.asExhausted()->sawWebArea) {
        return "blocked_b1_saw_webarea";
    }
    if (snapshot.securePreflightBlocked) {
        return "blocked_secure_preflight";
    }
    const auto origin = originOf(snapshot, hosts);
    if (!origin) {
        return "blocked_origin_unknown";
    }
    if (!isAllowlistedWebChatHost(*origin, hosts)) {
        return "blocked_origin_not_allowlisted";
    }
    // For example, "eligible_chat.example.com".
    return "eligible_" + *origin;
}

// These strings are the modes' stable raw names. The return after the switch gives the dark-tree
// name for any value outside the two enumerators.
std::string_view rawValue(BrowserBlindPasteMode mode) {
    switch (mode) {
    case BrowserBlindPasteMode::coldTabAllowlisted:
        return "cold_tab_allowlisted";
    case BrowserBlindPasteMode::darkTreeFallback:
        return "dark_tree_fallback";
    }
    return "dark_tree_fallback";
}

// Reverse lookup by scanning both modes with exact, case-sensitive comparison. An unknown string
// gives none.
std::optional<BrowserBlindPasteMode> browserBlindPasteModeFromRaw(std::string_view raw) {
    for (const auto mode : {BrowserBlindPasteMode::coldTabAllowlisted, BrowserBlindPasteMode::darkTreeFallback}) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace orvane
