/*
 * Runs the cold Safari diagnostic: once the captured element is shown to belong to the captured
 * process, it lowers the messaging timeout on the element and its application, reads the live
 * focus and Safari's two accessibility switches while budget remains, walks the tree under the
 * element, restores the injection timeout and logs the report. Every return goes through
 * safariProbeLogged, so each probe logs exactly one line.
 */
#include "orvane/injection/rescues/SafariColdAXProbe.h"

#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/rescues/SafariColdTreeWalk.h"
#include "orvane/injection/targeting/AXReadHelpers.h"

namespace orvane {
namespace {

// Prints an optional switch as "true", "false" or "nil".
std::string safariSwitchText(const std::optional<bool>& value) {
    return value ? (*value ? "true" : "false") : "nil";
}

SafariColdProbeReport safariProbeLogged(SafariColdProbeReport report, const platform::Logger& logger) {
    logger.info("safari_cold_probe", {{"report", report.logLine()}});
    return report;
}

} // namespace

const HostFamilySet& SafariColdAXProbe::safariBundleIDs() {
    static const HostFamilySet kBundles{HostFamily::safari};
    return kBundles;
}

SafariColdProbeReport SafariColdAXProbe::probe(const AXReadContext& context, const FocusedElementCapture& capture,
                                               std::int32_t ownPid, const platform::Logger& logger) {
    SafariColdProbeReport report;
    report.capturedRole = capture.role.value_or("nil");
    const auto rootPid = context.accessibility.pid(capture.element);
    // An unreadable or differing pid skips the probe before any timeout is lowered; a pid equal to
    // our own is reported separately.
    if (!rootPid || *rootPid != capture.processIdentifier) {
        report.termination = rootPid && *rootPid == ownPid ? "skipped_pid_self" : "skipped_pid_mismatch";
        return safariProbeLogged(std::move(report), logger);
    }
    report.rootPidMatchesTarget = true;
    auto& accessibility = context.accessibility;
    const bool rootLowered =
        accessibility.setMessagingTimeout(capture.element, kSafariColdTimeoutSeconds) == platform::AXError::success;
    const bool appLowered =
        accessibility.setMessagingTimeout(capture.application, kSafariColdTimeoutSeconds) == platform::AXError::success;
    // Puts both element and application back on the injection timeout; called on every return
    // after the timeouts were touched.
    auto restore = [&] {
        static_cast<void>(accessibility.setMessagingTimeout(capture.element, kInjectionMessagingTimeoutSeconds));
        static_cast<void>(accessibility.setMessagingTimeout(capture.application, kInjectionMessagingTimeoutSeconds));
    };
    // Either failure restores both, since the other call may already have lowered its timeout.
    if (!rootLowered || !appLowered) {
        report.termination = "skipped_timeout";
        restore();
        return safariProbeLogged(std::move(report), logger);
    }
    const auto deadline = context.clocks.uptime() + kSafariColdBudget;
    auto passed = [&] { return context.clocks.uptime() >= deadline; };
    const auto start = context.clocks.uptime();
    // All three readbacks start as "nil", so one skipped for a spent budget stays "nil" in the
    // report.
    report.liveFocusedRole = report.euiReadback = report.manualAxReadback = "nil";
    if (!passed()) {
        if (const auto live =
                axElementAttribute(context, platform::ax_attribute::focusedUIElement, capture.application)) {
            // The live element gets the short timeout only for its role read and is put back on
            // the injection timeout right after.
            static_cast<void>(accessibility.setMessagingTimeout(*live, kSafariColdTimeoutSeconds));
            report.liveFocusedMatchesCaptured = *live == capture.element;
            if (!passed()) {
                report.liveFocusedRole =
                    axStringAttribute(context, platform::ax_attribute::role, *live).value_or("nil");
            }
            static_cast<void>(accessibility.setMessagingTimeout(*live, kInjectionMessagingTimeoutSeconds));
        }
        if (!passed()) {
            report.euiReadback = safariSwitchText(
                rescueReadBool(context, platform::ax_attribute::enhancedUserInterface, capture.application));
        }
        if (!passed()) {
            report.manualAxReadback = safariSwitchText(
                rescueReadBool(context, platform::ax_attribute::manualAccessibility, capture.application));
        }
    }
    // The walk runs even when the budget is spent, with the same deadline to end itself.
    auto walk = walkSafariColdTree(context, capture.element, deadline);
    for (const auto& c : walk.candidates) {
        report.candidates.push_back({c.role, c.path, c.depth, c.focused, c.settable, c.underLandmarkMain});
    }
    report.visited = walk.visited;
    report.maxDepthReached = walk.maxDepthReached;
    report.termination = std::move(walk.termination);
    // Elapsed time counts from after the timeouts were lowered, so it covers the readbacks and the
    // walk.
    report.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(context.clocks.uptime() - start).count();
    restore();
    return safariProbeLogged(std::move(report), logger);
}

} // namespace orvane
