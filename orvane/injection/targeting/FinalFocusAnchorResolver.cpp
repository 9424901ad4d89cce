/*
 * Resolves the final focus through a fixed sequence of gates, and any gate may end in a manual
 * resolution with a trace reason. The gates need a frontmost application with a bundle identifier,
 * no bundle-level block and the terminal policy met. Then a capture must succeed, the same
 * frontmost application must still be there after it, the capture must come from that application,
 * and no capture-level block may apply. State::make turns the resolution into what the session
 * keeps, with an anchor timed from the capture start or from the moment of decision.
 */
#include "orvane/injection/targeting/FinalFocusAnchorResolver.h"

#include <algorithm>

namespace orvane {
namespace {

using FinalResolution = FinalFocusAnchorResolver::Resolution;

// Every manual outcome is built here, so a manual resolution never carries a capture or a capture
// start time.
FinalResolution manualResolution(std::string reason, std::optional<std::string> destination,
                                 std::optional<std::int64_t> elapsedMs = std::nullopt) {
    return {.kind = FinalResolution::Kind::manual,
            .reason = std::move(reason),
            .destinationBundleID = std::move(destination),
            .captureElapsedMs = elapsedMs};
}

} // namespace

FinalFocusAnchorResolver::Resolution FinalFocusAnchorResolver::resolve() const {
    const auto front = providers_.frontmostProvider();
    if (!front) {
        return manualResolution("no_frontmost", std::nullopt);
    }
    if (!front->bundleID || front->bundleID->empty()) {
        return manualResolution("identity_unavailable", std::nullopt);
    }
    const auto& bundle = front->bundleID;
    if (const auto block = providers_.bundleLevelBlock(bundle)) {
        return manualResolution(block->traceValue, bundle);
    }
    if (providers_.isTerminalBundle(bundle) && !providers_.allowsTerminalInput) {
        return manualResolution("terminal", bundle);
    }
    const double captureStart = providers_.nowUptimeSeconds();
    auto capture = providers_.captureProvider();
    // The capture is timed on the provider's uptime clock; the difference is truncated to
    // milliseconds and clamped at 0, so a clock that steps back never gives a negative elapsed
    // time.
    const auto elapsedMs =
        std::max<std::int64_t>(anchorMillisecondsTruncated(providers_.nowUptimeSeconds() - captureStart), 0);
    if (!capture) {
        return manualResolution("capture_nil", bundle, elapsedMs);
    }
    // The frontmost application is read a second time, so that a capture taken while focus moved
    // to another application is not accepted.
    const auto after = providers_.frontmostProvider();
    if (!after) {
        // With no frontmost application left there is no destination to report.
        return manualResolution("focus_changed_during_capture", std::nullopt, elapsedMs);
    }
    if (after->pid != front->pid || !after->bundleID || after->bundleID != bundle) {
        return manualResolution("focus_changed_during_capture", after->bundleID, elapsedMs);
    }
    // The capture itself must match the first read's pid and bundle; a capture from another
    // process is rejected even when the frontmost application stayed the same.
    if (capture->processIdentifier != front->pid || !capture->bundleIdentifier || capture->bundleIdentifier != bundle) {
        return manualResolution("focus_changed_during_capture", bundle, elapsedMs);
    }
    // Capture-level blocks are checked last, only on a capture that passed every identity test.
    if (const auto block = providers_.captureBlock(*capture)) {
        return manualResolution(block->traceValue, bundle, elapsedMs);
    }
    return {.kind = Resolution::Kind::accepted,
            .captureElapsedMs = elapsedMs,
            .capture = std::move(capture),
            .captureStartUptimeSeconds = captureStart};
}

FinalFocusAnchorApplication::State
FinalFocusAnchorApplication::State::make(const FinalFocusAnchorResolver::Resolution& resolution,
                                         bool startedWithOwnAppFocus, double nowUptimeSeconds) {
    if (resolution.kind == FinalFocusAnchorResolver::Resolution::Kind::accepted) {
        // The anchor uses the capture's start time, rounded, rather than the time of resolving,
        // and the own-app start is cleared since a target now exists.
        return {.target = resolution.capture,
                .anchor = InjectionAnchor::fresh(anchorMillisecondsRounded(resolution.captureStartUptimeSeconds)),
                .startedWithOwnAppFocus = false,
                .decision = "final_focus_accepted"};
    }
    // The anchor is taken at nowUptimeSeconds and the reason is appended to the decision, so
    // "terminal" gives "final_focus_manual_terminal".
    return {.target = std::nullopt,
            .anchor = InjectionAnchor::fresh(anchorMillisecondsRounded(nowUptimeSeconds)),
            .startedWithOwnAppFocus = startedWithOwnAppFocus,
            .decision = "final_focus_manual_" + resolution.reason};
}

} // namespace orvane
