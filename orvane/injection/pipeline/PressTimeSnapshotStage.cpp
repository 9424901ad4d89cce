/*
 * At delivery time, this refreshes the run's continuity and press-window focus and freezes a
 * PressTimeSnapshot from them. For press anchors it then asks for a browser blind-paste decision,
 * trying the cold-tab allowlist first and then the dark-tree fallback. When no decision comes
 * back, it records the dark-tree blocked reason for Chromium bundles and stores the cold-tab
 * counterfactual on the run, so the caller must pass a run it may write to.
 */
#include "orvane/injection/pipeline/PressTimeSnapshotStage.h"

#include "orvane/injection/pipeline/FinalTargetChecks.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/TransportSafetyGate.h"

namespace orvane {
namespace {

// What the cold-tab rule would decide, with a substituted target judged by the role seen at the press and the forced
// rescue's verdict when one ran; "off" while neither the rescue nor the safety gate is on.
std::string blindCounterfactual(const PipelineEnvironment& environment, const InjectionRun& run,
                                const PressTimeSnapshot& snapshot) {
    // Unless the press re-probe label is "none", the press role is replaced with the run's press
    // role before judging.
    const auto judged = run.pressReprobeLabel == "none" ? snapshot : snapshot.replacingPressRole(run.pressRole);
    // A stored shadow verdict is used regardless of the switches, and it replaces the snapshot's
    // own verdict.
    if (run.shadowVerdict) {
        return environment.rescues.coldTabBlockedReason(judged.replacingVerdict(*run.shadowVerdict));
    }
    const auto& defaults = environment.context.defaults;
    if (browserInjectTimeRescueEnabled(defaults) || TransportSafetyGate::isShadowOrEnforceEnabled(defaults)) {
        return environment.rescues.coldTabBlockedReason(judged);
    }
    return "off";
}

} // namespace

std::optional<BrowserBlindPasteDecision> takePressTimeSnapshot(const PipelineEnvironment& environment,
                                                               InjectionRun& run) {
    const auto& context = environment.context;
    // Continuity is set first because the snapshot is frozen with whether it is stable.
    run.continuity = targetStillFrontmostInSameWindow(context, run.capture);
    run.pressWindowFocused = pressWindowStillFocused(context, run.capture, run.pressWindowElement);
    const auto snapshot =
        frozenWindowIdentity(environment, run.capture, run.continuity == TerminalBlindPreactivationContinuity::stable,
                             run.browserReprobeVerdict);
    if (run.request.anchor.isPress()) {
        // The dark-tree fallback is consulted only when the allowlist returns no decision. The
        // first decision found returns at once, and no counterfactual is recorded.
        auto decision = environment.rescues.coldTabAllowlisted(snapshot);
        if (!decision) {
            decision = environment.rescues.darkTreeFallback(snapshot);
        }
        if (decision) {
            return decision;
        }
        const auto& bundle = run.capture.bundleIdentifier;
        // The blocked reason is recorded only for Chromium bundles. It is "off" when dark-tree
        // blind paste is disabled.
        if (bundle && chromiumBrowserBundleIDs().contains(*bundle)) {
            run.diagnose("blind_fallback", browserDarkTreeBlindPasteEnabled(context.defaults)
                                               ? environment.rescues.darkTreeBlockedReason(snapshot)
                                               : std::string("off"));
        }
    }
    // Reached for anchors that are not press anchors too, so every run without a decision carries
    // a counterfactual.
    run.blindCounterfactual = blindCounterfactual(environment, run, snapshot);
    return std::nullopt;
}

} // namespace orvane
