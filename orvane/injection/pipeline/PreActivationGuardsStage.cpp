/*
 * Runs before the target is touched and decides among three outcomes: end the run with a result,
 * deliver without activating, or activate. guardBeforeActivation classifies the surface once and
 * then tries the guards in a fixed order. The terminal guard comes first, then the browser-menu
 * owner revalidation. After those, fresh anchors get the frontmost check and press anchors get the
 * readiness and fast-path checks. A filled `ended` carries the result. `activate` false with no
 * result means skip activation. A default-constructed decision means activate.
 */
#include "orvane/injection/pipeline/PreActivationGuardsStage.h"

#include "orvane/injection/pipeline/FinalTargetChecks.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/AccessibilityFieldOperations.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/routes/TerminalBlindPasteRoute.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

namespace orvane {
namespace {

// The run ends, so `activate` is set to false only so that activation is not attempted.
PreActivationDecision endWith(TextInjectionResult result) {
    return {std::move(result), false};
}

PreActivationDecision skipActivation() {
    return {std::nullopt, false};
}

// Returns the blind paste when the bundle is present, the host is a terminal host, and either the
// bundle is a terminal target or there is positive evidence. Returns a hold when there is positive
// evidence, no terminal bundle and no terminal host. Every other case returns none.
std::optional<TextInjectionResult> guardTerminal(const PipelineEnvironment& environment, const InjectionRun& run,
                                                 const HostSurfaceClassifier::InjectionClassification& classification) {
    const auto& capture = run.capture;
    const auto& bundle = capture.bundleIdentifier;
    const bool terminalBundle = HostSurfaceClassifier::isTerminalTarget(capture);
    const bool terminalHost = bundle && isTerminalHost(capture);
    if (terminalHost && (terminalBundle || classification.positiveTerminalEvidence)) {
        run.diagnose("integrated_terminal_guard", "single_paste");
        // The raw text goes to the sink only when server formatting is unavailable, because that
        // text is what gets pasted.
        if (!run.request.serverFormattingAvailable && run.request.onRenderedText) {
            run.request.onRenderedText(run.text);
        }
        return terminalBlindPaste(environment, run.text, capture, classification, run.continuity,
                                  run.request.cancellationToken, run.boxes.ledger);
    }
    // Unlike the post-activation guard, a terminal host never reaches this hold. A terminal host
    // that failed the first test falls through to none.
    if (classification.positiveTerminalEvidence && !terminalBundle && !terminalHost) {
        run.diagnose("integrated_terminal_guard", "copy_only_hud");
        environment.context.logger.notice("integrated_terminal_guard automatic injection blocked",
                                          {{"bundle", bundle}});
        return environment.hold(run.text, "Integrated terminal detected; automatic insertion was blocked before paste.",
                                ManualHoldReason::unsafeTarget, true, false);
    }
    return std::nullopt;
}

// A capture that came through a browser menu's owner relationship is delivered only while that relationship holds.
std::optional<TextInjectionResult> revalidateMenuOwner(const PipelineEnvironment& environment,
                                                       const InjectionRun& run) {
    const auto& capture = run.capture;
    // Only captures with this provenance are checked. Every other provenance passes untouched.
    if (capture.provenance != FocusedElementCaptureProvenance::browserMenuOwnerRelation) {
        return std::nullopt;
    }
    const auto& proof = capture.browserMenuOwnerProof;
    const auto& validator = environment.service.browserMenuOwnerProofValidator();
    // Five conditions must all hold: the rescue switch is stored on, a proof exists, the proof's
    // candidate is the captured element, a validator exists, and it accepts the proof. Any failure
    // holds the text as an unsafe target.
    if (flagOnWhenStored(environment.context.defaults, injection_flag_key::browserMenuFocusRescue) && proof &&
        proof->candidateElement == capture.element && validator && validator(*proof, capture)) {
        return std::nullopt;
    }
    environment.context.logger.error("browser_menu_owner_revalidation declined",
                                     {{"bundle", capture.bundleIdentifier}});
    return environment.hold(run.text, "Browser menu owner relationship or window changed before injection.",
                            ManualHoldReason::unsafeTarget);
}

PreActivationDecision guardFreshAnchor(const PipelineEnvironment& environment, const InjectionRun& run) {
    const auto& capture = run.capture;
    const auto& logger = environment.context.logger;
    const auto front = frontmostApplicationIdentity(environment.context.workspace);
    // When no frontmost application is known, both the pid and the bundle are passed as none to
    // the comparison.
    if (!frontmostMatchesTarget(front ? std::optional(front->pid) : std::nullopt,
                                front ? front->bundleID : std::nullopt, capture.processIdentifier,
                                capture.bundleIdentifier)) {
        // The frontmost application is read again only for the log, so the logged bundle reflects
        // the moment of logging rather than the moment of comparison.
        const auto again = frontmostApplicationIdentity(environment.context.workspace);
        logger.notice("fresh_anchor_drift_aborted", {{"target_bundle", capture.bundleIdentifier},
                                                     {"frontmost_bundle", again ? again->bundleID : std::nullopt}});
        return endWith(environment.hold(
            run.text, "fresh_anchor_drift_aborted: the fresh target app is no longer frontmost at inject time.",
            ManualHoldReason::focusChanged, true, true));
    }
    logger.info("Fresh anchor still frontmost at inject", {{"bundle", capture.bundleIdentifier}});
    // A fresh anchor is never activated. Both outcomes of this function either end the run or skip
    // activation.
    return skipActivation();
}

// A messenger field that is no longer ready: its terminal-style fallback, else the HUD.
TextInjectionResult declineDriftedMessenger(const PipelineEnvironment& environment, const InjectionRun& run) {
    run.diagnose("cap_telegram_reprobe", "drifted_before_activation");
    run.diagnose("press_reprobe", "telegram_drifted_before_activation");
    // When the identity check yields a result, that fallback ends the run. Otherwise the text is
    // held with the reason focusChanged.
    if (auto fallback = finalTargetIdentityCheck(environment, run.text, run.capture, run.request.cancellationToken,
                                                 run.boxes.ledger, std::nullopt)) {
        run.diagnose("cap_telegram_reprobe", "drifted_terminal_fallback");
        run.diagnose("press_reprobe", "telegram_drifted_terminal_fallback");
        return std::move(*fallback);
    }
    return environment.hold(run.text,
                            "Telegram focus changed after validation; automatic focus restoration was refused.",
                            ManualHoldReason::focusChanged, true, false);
}

// Does nothing when the run has no latency ledger.
void setActivationFact(const InjectionRun& run, std::string fact) {
    if (const auto& ledger = run.boxes.ledger) {
        ledger->setFact(InjectionLatencyKey::activationCalled, std::move(fact));
    }
}

PreActivationDecision guardPressAnchor(const PipelineEnvironment& environment, const InjectionRun& run) {
    const auto& capture = run.capture;
    const auto& defaults = environment.context.defaults;
    const auto& logger = environment.context.logger;
    // Readiness is checked before the messenger test, so a messenger field that is still ready
    // takes the fast path and is never refused.
    if (environment.service.isAutomaticTargetReady(capture, run.telegramFieldSurface)) {
        setActivationFact(run, "skipped_ready");
        logger.info("Injection fast path: target already frontmost and focused");
        return skipActivation();
    }
    if (run.isTelegramTarget) {
        return endWith(declineDriftedMessenger(environment, run));
    }
    // The blind fast path also requires stable continuity from the press together with both
    // switches. Its outcome is recorded as a ledger fact and a log line.
    if (isCodexWindowFocusFastPath(capture.bundleIdentifier, capture.role,
                                   run.continuity == TerminalBlindPreactivationContinuity::stable,
                                   blindFastPathEnabled(defaults), electronChatForceSyntheticPasteEnabled(defaults))) {
        setActivationFact(run, "skipped_blind_fast_path");
        logger.notice("blind_fast_path activation skipped",
                      {{"bundle", capture.bundleIdentifier}, {"role", capture.role}});
        return skipActivation();
    }
    // An empty decision means activate, since `activate` defaults to true and there is no result.
    return {};
}

} // namespace

PreActivationDecision guardBeforeActivation(const PipelineEnvironment& environment, const InjectionRun& run) {
    // The classification is computed once and is used only by the terminal guard here.
    const auto classification =
        HostSurfaceClassifier::classifySurface(environment.readContext(), environment.context.defaults, run.capture);
    if (auto terminal = guardTerminal(environment, run, classification)) {
        return endWith(std::move(*terminal));
    }
    if (auto declined = revalidateMenuOwner(environment, run)) {
        return endWith(std::move(*declined));
    }
    // Anchors that are not press anchors all go to the fresh-anchor check, which never asks for
    // activation.
    if (!run.request.anchor.isPress()) {
        return guardFreshAnchor(environment, run);
    }
    return guardPressAnchor(environment, run);
}

} // namespace orvane
