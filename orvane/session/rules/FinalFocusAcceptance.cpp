/*
 * Turns the focus anchor resolver's final result into what the session takes over: the anchor
 * application state, plus a description and a trace event with metadata. The defaults describe the
 * manual case and are overwritten only when the state carries a target.
 */
#include "orvane/session/rules/FinalFocusAcceptance.h"

#include <algorithm>

namespace orvane {

FinalFocusAcceptance FinalFocusAcceptance::make(const FinalFocusAnchorResolver::Resolution& resolution,
                                                bool startedWithOwnAppFocus, double nowUptimeSeconds) {
    FinalFocusAcceptance acceptance{
        .state = FinalFocusAnchorApplication::State::make(resolution, startedWithOwnAppFocus, nowUptimeSeconds),
        .targetDescription = std::string(kManualTargetDescription),
        .traceEvent = "final_focus_anchor_manual",
        .traceMetadata = {{"anchor", "fresh"}},
    };
    // Negative elapsed values print as "0"; for example, -5 becomes "0".
    const auto elapsedText = [](std::int64_t elapsed) { return std::to_string(std::max<std::int64_t>(elapsed, 0)); };
    if (const auto& capture = acceptance.state.target) {
        acceptance.targetDescription = capture->logSummary();
        acceptance.traceEvent = "final_focus_anchor_accepted";
        acceptance.traceMetadata["bundle"] = capture->bundleIdentifier.value_or("nil");
        // With an accepted target the elapsed time is always traced, as 0 when the resolution has
        // none.
        acceptance.traceMetadata["capture_elapsed_ms"] = elapsedText(resolution.captureElapsedMs.value_or(0));
        return acceptance;
    }
    // In the manual case the bundle comes from the resolution's destination, and the elapsed time
    // is left out when unknown. The "anchor" entry stays "fresh" in both cases.
    acceptance.traceMetadata["bundle"] = resolution.destinationBundleID.value_or("nil");
    if (resolution.captureElapsedMs) {
        acceptance.traceMetadata["capture_elapsed_ms"] = elapsedText(*resolution.captureElapsedMs);
    }
    return acceptance;
}

} // namespace orvane
