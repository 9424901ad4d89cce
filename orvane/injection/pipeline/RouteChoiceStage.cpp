/*
 * Runs exactly one delivery route for a planned injection and returns its result. chooseRoute
 * splits on the plan's operation. deliverPlan checks that the target is still ready, then the
 * manual-only cases, then the transport. deliverAbortedPlan tries, in a fixed order, the
 * secure-field refusal, the unknown-host blind floor, the Electron chat blind paste, a Safari
 * substitute element, and finally finishAbortWithoutRoute. finishAbortWithoutRoute is also the
 * Safari substitute stage's last resort. Each branch co_returns as soon as a route yields a
 * result, so no later branch runs.
 */
#include "orvane/injection/pipeline/RouteChoiceStage.h"

#include "orvane/injection/pipeline/ElectronChatBlindRouteStage.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/PlannedDelivery.h"
#include "orvane/injection/pipeline/PostActivationChecksStage.h"
#include "orvane/injection/pipeline/RouteOutcomes.h"
#include "orvane/injection/pipeline/SafariSubstitutePasteStage.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/BlindUnknownHostPasteRoute.h"
#include "orvane/injection/routes/TerminalBlindPasteRoute.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/TransportSafetyEvidenceCollector.h"

namespace orvane {
namespace {

// A target that lost the focus since planning; the messenger's composer notes it in its diagnostics.
TextInjectionResult holdDriftedTarget(const PipelineEnvironment& environment, const InjectionRun& run,
                                      const PlannedDelivery& planned) {
    const auto& capture = run.capture;
    // The drift diagnostics are written only when the reprobe switch is on, the bundle is in the
    // messenger host family, and the captured role is in the editable set. A capture with no role
    // skips them. The hold below happens in every case.
    if (electronPostFinalizationReprobeEnabled(environment.context.defaults) &&
        isInHostFamily(HostFamily::telegramForMac, capture.bundleIdentifier) && capture.role &&
        HostSurfaceClassifier::editableRoleSet().contains(*capture.role)) {
        run.diagnose("cap_telegram_reprobe", "drifted_before_dispatch");
        run.diagnose("press_reprobe", "telegram_drifted_before_dispatch");
    }
    environment.context.logger.error("Target focus changed after planning \u2014 routing transcript to Manual Paste");
    return environment.hold(planned.payload,
                            "Target focus changed after planning; transcript held in HUD for manual paste.",
                            ManualHoldReason::focusChanged);
}

concurrency::Task<TextInjectionResult> deliverPlan(const PipelineEnvironment& environment, const InjectionRun& run,
                                                   const PlannedDelivery& planned) {
    const auto& context = environment.context;
    const auto& capture = run.capture;
    // Readiness is judged before the manual-only check. A drifted target whose plan is also
    // manual-only is therefore held as focusChanged, not deliveryUnavailable.
    if (!environment.service.isAutomaticTargetReady(capture, run.telegramFieldSurface)) {
        co_return holdDriftedTarget(environment, run, planned);
    }
    // Either condition alone forces the hold: a manual-only transport, or a plan whose operation
    // is the manual clipboard paste.
    if (planned.transport == TransportCapability::manualPasteOnly ||
        planned.plan.operation == EditOperation::manualPasteClipboard) {
        co_return environment.hold(planned.payload, "Automatic delivery is unavailable for the captured target.",
                                   ManualHoldReason::deliveryUnavailable);
    }
    // manualPasteOnly has already returned above. It is listed with keystrokeFallback so that the
    // switch names every transport.
    switch (planned.transport) {
    case TransportCapability::clipboardOnly:
        context.logger.info("Skipping Accessibility injection",
                            {{"bundle", capture.bundleIdentifier}, {"role", capture.role}});
        break;
    case TransportCapability::axWriteSupported:
        // The accessibility write is tried only while the captured element still answers the timed
        // role read. An element that yields no role falls through to the clipboard paste instead
        // of being held.
        if (timedAXCopyAttributeValue(context.readContext(), capture.element, platform::ax_attribute::role)) {
            co_return co_await writeThroughAccessibility(environment, run, planned);
        }
        break;
    case TransportCapability::keystrokeFallback:
    case TransportCapability::manualPasteOnly:
        break;
    }
    // clipboardOnly, keystrokeFallback and an axWriteSupported element that no longer answers all
    // reach this clipboard paste.
    co_return co_await pasteThroughClipboard(environment, run, planned);
}

// All four conditions must hold: a press window element, both switches, and an eligible floor
// decision. Short-circuiting means the floor is decided only when the first three pass.
bool unknownHostFloorOpens(const PipelineEnvironment& environment, const InjectionRun& run,
                           const PlannedDelivery& planned) {
    const auto& defaults = environment.context.defaults;
    return run.pressWindowElement && unknownHostBlindFloorEnabled(defaults) &&
           terminalElectronChatBlindPasteEnabled(defaults) &&
           UnknownHostBlindFloor::decide(planned.floor) == UnknownHostBlindFloor::kEligible;
}

concurrency::Task<TextInjectionResult> deliverAbortedPlan(const PipelineEnvironment& environment,
                                                          const InjectionRun& run, const PostActivationChecks& checks,
                                                          const PlannedDelivery& planned) {
    const auto& capture = run.capture;
    const auto& logger = environment.context.logger;
    // The secure-field refusal comes first, so none of the blind routes below ever runs on a
    // secure field.
    if (capture.isSecureTextField()) {
        logger.error("Refused to inject into a secure text field");
        co_return TextInjectionResult(TextInjectionMethod::none, TextInjectionOutcome::blockedSecureField,
                                      "Refused to inject into a secure text field.",
                                      "Captured target was marked as AXSecureTextField.");
    }
    // The floor is checked before the Electron chat branch. An unknown host the floor admits is
    // pasted blind even when its capture is flagged as Electron.
    if (unknownHostFloorOpens(environment, run, planned)) {
        co_return co_await blindUnknownHostPaste(environment, run.text, capture, run.pressWindowElement, planned.floor,
                                                 planned.floorPasteboard, run.request.cancellationToken);
    }
    // Either the planned host surface or the capture's Electron bundle flag is enough to take the
    // blind chat paste.
    if (planned.host() == HostSurface::electronChatComposer || capture.isElectronBundle) {
        co_return co_await pasteBlindIntoElectronChat(environment, run, planned);
    }
    logger.error(
        "abortNoClipboard fallback to manual paste",
        {{"host", caseName(planned.host())}, {"bundle", capture.bundleIdentifier}, {"target_role", capture.role}});
    // An empty result from focusSafariSubstitute means no substitute element was focused, and the
    // run falls to the last resort below.
    if (auto substitute = co_await focusSafariSubstitute(environment, run, checks)) {
        co_return co_await pasteIntoSafariSubstitute(environment, run, planned, std::move(*substitute));
    }
    co_return finishAbortWithoutRoute(environment, run, planned);
}

} // namespace

concurrency::Task<TextInjectionResult> chooseRoute(const PipelineEnvironment& environment, const InjectionRun& run,
                                                   const PostActivationChecks& checks, const PlannedDelivery& planned) {
    // Only abortNoClipboard takes the aborted path. Every other operation goes to deliverPlan, and
    // manualPasteClipboard is held there.
    if (planned.plan.operation == EditOperation::abortNoClipboard) {
        co_return co_await deliverAbortedPlan(environment, run, checks, planned);
    }
    co_return co_await deliverPlan(environment, run, planned);
}

TextInjectionResult finishAbortWithoutRoute(const PipelineEnvironment& environment, const InjectionRun& run,
                                            const PlannedDelivery& planned) {
    const auto& context = environment.context;
    const auto& capture = run.capture;
    // Without accessibility trust no synthetic paste can be posted: the terminal-style paste would write the
    // clipboard only for its own guard to refuse and put it back, so the transcript waits in the HUD at once.
    if (terminalElectronChatBlindPasteEnabled(context.defaults) && context.accessibility.isProcessTrusted()) {
        // The verdict from planning is used when present. It is evaluated afresh only for Chromium
        // browser hosts that planning left without one. Other hosts go on with an empty verdict,
        // and transportVerdictPermitsPaste judges that as it stands.
        auto verdict = planned.rawVerdict;
        if (!verdict && chromiumBrowserHosts().containsIdentity(capture.bundleIdentifier)) {
            verdict = evaluateTransportSafety(context.readContext(), capture);
        }
        // Eligibility is judged under the final-no-field-selected scope with the field's terminal
        // fallback surface. An empty result falls through to the hold.
        if (const auto eligibility =
                terminalBlindEligibility(std::string(terminal_blind_scope::finalNoFieldSelected), capture,
                                         planned.field.classification.terminalFallbackSurface, run.continuity,
                                         transportVerdictPermitsPaste(verdict, capture.bundleIdentifier), true)) {
            return terminalBlindPasteWrite(environment, run.text, *eligibility, run.request.cancellationToken,
                                           run.boxes.ledger);
        }
    }
    // The hold message spells out the host, bundle and role, with "nil" for a missing bundle or
    // role, for example "bundle=nil, role=nil)". Membership in the file-manager family is passed
    // as the hold's next argument.
    return environment.hold(planned.payload,
                            "Target focus unstable (host=" + std::string(caseName(planned.host())) +
                                ", bundle=" + capture.bundleIdentifier.value_or("nil") +
                                ", role=" + capture.role.value_or("nil") + "). Transcript held for manual copy.",
                            ManualHoldReason::unsafeTarget,
                            isInHostFamily(HostFamily::fileManager, capture.bundleIdentifier), false);
}

} // namespace orvane
