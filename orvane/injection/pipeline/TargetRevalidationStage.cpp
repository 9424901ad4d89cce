/*
 * Carries out the target re-validation that runs once before activation. revalidateTarget first
 * tags messenger captures with diagnostics about their press-time window and frame, then asks the
 * post-finalization re-probe about the target. A result with a replaced element is swapped into
 * the run by substituteReprobed. A result that kept the element is recorded as validated. No
 * result sends a messenger target to declineMessenger and any other target to rescueBrowserTarget,
 * which keeps the browser rescue verdict on the run and swaps the target only on a substituted
 * verdict. The outcome stays on the run as pressReprobeLabel, diagnostics or the stored verdicts.
 */
#include "orvane/injection/pipeline/TargetRevalidationStage.h"

#include "orvane/injection/pipeline/FinalTargetChecks.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/rescues/BrowserInjectTimeRescue.h"
#include "orvane/injection/rescues/InjectTimeRescues.h"
#include "orvane/injection/rescues/PostFinalizationReprobe.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/TransportSafetyGate.h"

namespace orvane {
namespace {

// Diagnostic value telling whether an optional press-time capture field was filled.
std::string_view presence(bool present) {
    return present ? "present" : "missing";
}

// Gives the resolution stage recorded when a browser rescue substitutes the target. Provenances
// that are not browser focus rescues map to unknown, and the trailing return covers a value
// outside the listed enumerators.
TextInjectionResolutionStage stageOfBrowserSubstitute(FocusedElementCaptureProvenance provenance) {
    switch (provenance) {
    case FocusedElementCaptureProvenance::browserDirectFocusRescue:
        return TextInjectionResolutionStage::browserDirectReprobe;
    case FocusedElementCaptureProvenance::browserWindowFocusRescue:
        return TextInjectionResolutionStage::browserWindowRescue;
    case FocusedElementCaptureProvenance::browserWebAreaFocusRescue:
        return TextInjectionResolutionStage::browserWebAreaRescue;
    case FocusedElementCaptureProvenance::direct:
    case FocusedElementCaptureProvenance::existingTriggerRescue:
    case FocusedElementCaptureProvenance::browserMenuRetry:
    case FocusedElementCaptureProvenance::browserMenuOwnerRelation:
        return TextInjectionResolutionStage::unknown;
    }
    return TextInjectionResolutionStage::unknown;
}

void substituteReprobed(const PipelineEnvironment& environment, InjectionRun& run,
                        PostFinalizationReprobeResult found) {
    const auto& old = run.capture;
    const auto& fresh = found.capture;
    environment.context.logger.info(
        "Post-finalization re-probe substituting target",
        {{"bundle", old.bundleIdentifier},
         {"old_role", old.role},
         {"old_subrole", old.subrole},
         {"fresh_role", fresh.role},
         {"fresh_subrole", fresh.subrole},
         {"fresh_role_desc",
          axStringAttribute(environment.readContext(), platform::ax_attribute::roleDescription, fresh.element)}});
    // Read here because the move on the next line may empty fresh's fields.
    const bool messenger = isInHostFamily(HostFamily::telegramForMac, fresh.bundleIdentifier);
    run.substitute(std::move(found.capture), TextInjectionResolutionStage::delayedReprobe, "target_reprobed");
    if (messenger) {
        run.diagnose("cap_telegram_reprobe", "substituted");
        run.pressReprobeLabel = "telegram_stale_substituted";
    } else {
        run.pressReprobeLabel = "electron_substituted";
    }
    run.telegramFieldSurface = found.telegramSurface;
}

// A messenger field the re-probe could not prove: the terminal-style fallback, else the HUD.
TextInjectionResult declineMessenger(const PipelineEnvironment& environment, InjectionRun& run) {
    run.diagnose("cap_telegram_reprobe", "declined_manual");
    run.diagnose("press_reprobe", "telegram_declined_manual");
    // The identity check gets the press-time capture and no override. Any result it gives ends the
    // run as the terminal-style fallback, and the HUD hold is then skipped.
    if (auto fallback = finalTargetIdentityCheck(environment, run.text, run.capture, run.request.cancellationToken,
                                                 run.boxes.ledger, std::nullopt)) {
        run.diagnose("cap_telegram_reprobe", "declined_terminal_fallback");
        run.diagnose("press_reprobe", "telegram_declined_terminal_fallback");
        return std::move(*fallback);
    }
    return environment.hold(run.text,
                            "Telegram focus moved to a field that is not proven to be the same approved target.",
                            ManualHoldReason::focusChanged, true, false);
}

// A copy, not a reference: run.substitute below replaces run.capture, and the log lines and the
// telemetry-only call still need the press-time values.
void rescueBrowserTarget(const PipelineEnvironment& environment, InjectionRun& run) {
    const auto pressCapture = run.capture;
    // The verdict is stored on the run even when it substitutes nothing, and the log line reports
    // its telemetry label.
    run.browserReprobeVerdict = browserInjectTimeRescue(environment, pressCapture, false, run.browserRescueDetail);
    environment.context.logger.info(
        "browser_inject_rescue_verdict",
        {{"bundle", pressCapture.bundleIdentifier}, {"verdict", run.browserReprobeVerdict.telemetryLabel()}});
    if (const auto* substituted = run.browserReprobeVerdict.asSubstituted()) {
        const auto& fresh = substituted->capture;
        environment.context.logger.info("Browser inject-time rescue substituting target",
                                        {{"bundle", pressCapture.bundleIdentifier},
                                         {"old_role", pressCapture.role},
                                         {"fresh_role", fresh.role},
                                         {"fresh_subrole", fresh.subrole}});
        // A direct-focus rescue and the window or web-area rescues get different labels, and
        // stageOfBrowserSubstitute picks the matching stage.
        const bool direct = fresh.provenance == FocusedElementCaptureProvenance::browserDirectFocusRescue;
        run.pressReprobeLabel = direct ? "browser_direct_focus_substituted" : "browser_substituted";
        run.substitute(fresh, stageOfBrowserSubstitute(fresh.provenance), "browser_target_reprobed");
        return;
    }
    // The second, forced call happens only under three conditions: the verdict is not-run because
    // the flag is off, the transport safety gate is in shadow or enforce mode, and the bundle
    // belongs to the browser host family named in the check.
    const auto* notRun = run.browserReprobeVerdict.asNotRun();
    if (notRun && notRun->reason == BrowserReprobeNotRunReason::flagOff &&
        TransportSafetyGate::isShadowOrEnforceEnabled(environment.context.defaults) &&
        isInHostFamily(HostFamily::googleChrome, pressCapture.bundleIdentifier)) {
        // What the rescue would have done, for telemetry only: its verdict never replaces the target.
        run.shadowVerdict = browserInjectTimeRescue(environment, pressCapture, true, run.browserRescueDetail);
    }
}

} // namespace

// Returns a result only when a messenger target is declined. Substitution, same-target validation
// and the browser rescue all return none, and the run continues.
std::optional<TextInjectionResult> revalidateTarget(const PipelineEnvironment& environment, InjectionRun& run) {
    const auto& capture = run.capture;
    // Stored on the run, and the decline branch below depends on it after the re-probe fails.
    run.isTelegramTarget = environment.rescues.isTelegramFieldTarget(capture.bundleIdentifier, capture.role);
    if (run.isTelegramTarget) {
        run.diagnose("cap_telegram_press_window", std::string(presence(capture.pressWindowElement.has_value())));
        run.diagnose("cap_telegram_press_frame", std::string(presence(capture.pressFieldFrame.has_value())));
    }
    // The re-probe writes its own diagnostics straight into the values of the run's capture
    // diagnostic box.
    auto found = postFinalizationReprobe(environment, capture, false, &run.boxes.captureDiag->values);
    if (found && found->replacedElement) {
        substituteReprobed(environment, run, std::move(*found));
        return std::nullopt;
    }
    // Found but not replaced: the press-time element stays, and the re-probe's surface is still
    // recorded on the run.
    if (found) {
        run.diagnose("cap_telegram_reprobe", "same_target");
        run.pressReprobeLabel = "telegram_same_target_validated";
        run.telegramFieldSurface = found->telegramSurface;
        return std::nullopt;
    }
    // With no re-probe result, a messenger target may not go on unproven, while any other target
    // tries the browser rescue.
    if (run.isTelegramTarget) {
        return declineMessenger(environment, run);
    }
    rescueBrowserTarget(environment, run);
    return std::nullopt;
}

} // namespace orvane
