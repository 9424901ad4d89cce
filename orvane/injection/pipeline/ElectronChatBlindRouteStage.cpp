/*
 * Runs the blind paste for a web-runtime chat delivery and decides what follows a decline. A
 * completed outcome is returned unchanged. A declined one is turned into a terminal-style scope
 * from its reason, the window continuity and the captured role. From there it is either held in
 * the HUD as unsafe, or sent to a clipboard paste whose terminal-style eligibility follows from
 * that scope. Both decline paths write the decline's guard result and dead-tree probe into the
 * result's verification trace; the clipboard path also writes its eligibility and scope reason.
 */
#include "orvane/injection/pipeline/ElectronChatBlindRouteStage.h"

#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/PlannedDelivery.h"
#include "orvane/injection/pipeline/RouteOutcomes.h"
#include "orvane/injection/routes/BlindElectronChatPasteRoute.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/TerminalBlindEligibility.h"

namespace orvane {
namespace {

// Writes the decline's keys into the result's trace (made when the result has none).
void traceDecline(TextInjectionResult& result, const BlindElectronChatOutcome::Declined& declined,
                  std::optional<DiagnosticFields> fallbackKeys) {
    // Starts from the existing trace, or an empty one, so keys written earlier survive.
    // insert_or_assign overwrites a key already present, such as an older c_guard_result.
    auto trace = result.verificationTrace.value_or(DiagnosticFields{});
    // An empty reason writes no c_guard_result key, and a missing dead-tree probe writes no
    // dead_confirm key.
    if (!declined.reason.empty()) {
        trace.insert_or_assign("c_guard_result", declined.reason);
    }
    if (declined.deadConfirm) {
        trace.insert_or_assign("dead_confirm", *declined.deadConfirm);
    }
    // The fallback keys are applied after the decline's own keys. They are moved out of the
    // parameter, which this function owns.
    if (fallbackKeys) {
        for (auto& [key, value] : *fallbackKeys) {
            trace.insert_or_assign(key, std::move(value));
        }
    }
    result.verificationTrace = std::move(trace);
}

// Logs a notice and holds the payload as an unsafe target, with the reason embedded in the
// message. For a reason r the text ends "declined (r)." Only the decline's own keys go into the
// trace, since no fallback keys are passed.
TextInjectionResult holdSafetyDecline(const PipelineEnvironment& environment, const InjectionRun& run,
                                      const PlannedDelivery& planned,
                                      const BlindElectronChatOutcome::Declined& declined) {
    environment.context.logger.notice(
        "blind_electron_chat_paste safety decline \u2192 manual HUD (no legacy rescue/paste)",
        {{"reason", declined.reason}, {"bundle", run.capture.bundleIdentifier}});
    auto result = environment.hold(planned.payload,
                                   "Cold Electron chat: blind-paste safety gate declined (" + declined.reason + ").",
                                   ManualHoldReason::unsafeTarget);
    traceDecline(result, declined, std::nullopt);
    return result;
}

// Any other decline: the clipboard paste, which may itself end in the terminal-style paste the decline allows.
concurrency::Task<TextInjectionResult> pasteAfterDecline(const PipelineEnvironment& environment,
                                                         const InjectionRun& run, const PlannedDelivery& planned,
                                                         const BlindElectronChatOutcome::Declined& declined,
                                                         std::optional<std::string> scope) {
    const auto& capture = run.capture;
    const auto& context = environment.context;
    // The transport permission, the classified terminal fallback surface, the continuity and the
    // defaults' switch all feed the eligibility together with the scope. An empty eligibility is
    // logged as "no" and is set on the request as empty.
    const bool permits = transportVerdictPermitsTerminalFallback(planned.rawVerdict, capture.bundleIdentifier);
    const auto eligibility =
        terminalBlindEligibility(scope, capture, planned.field.classification.terminalFallbackSurface, run.continuity,
                                 permits, terminalElectronChatBlindPasteEnabled(context.defaults));
    context.logger.notice("terminal_blind_candidate source=abort");
    context.logger.notice("terminal_blind_candidate", {{"eligibility", eligibility ? "yes" : "no"},
                                                       {"scope", scope.value_or("none")},
                                                       {"continuity", rawValue(run.continuity)}});
    // The direct clipboard request is narrowed for this host: marked web runtime, no strict
    // verification, value treated as not settable, and no trailing space. The terminal fallback
    // context is cleared and the dispatched callback is emptied, so this paste never invokes it.
    auto request = directClipboardRequest(environment, run, planned);
    request.electronOrChromium = true;
    request.strictVerification = false;
    request.axValueSettable = false;
    request.typeTrailingSpace = false;
    request.terminalEligibility = eligibility;
    request.terminalFallbackContext.reset();
    request.onPasteDispatched = {};
    auto pasted = co_await pasteViaClipboard(environment, std::move(request));
    // A paste that returns nothing becomes a HUD hold with the reason deliveryUnavailable.
    auto result = pasted ? std::move(*pasted)
                         : environment.hold(planned.payload,
                                            "Electron chat host with unstable focus; clipboard-paste flow could not "
                                            "complete.",
                                            ManualHoldReason::deliveryUnavailable);
    // The scope reason recorded is the eligibility's when there is one, else the decline's reason.
    // For example, an ineligible decline with reason r writes terminal_blind_eligible=no and
    // terminal_blind_scope_reason=r.
    traceDecline(
        result, declined,
        DiagnosticFields{{"terminal_blind_eligible", eligibility ? "yes" : "no"},
                         {"terminal_blind_scope_reason", eligibility ? eligibility->scopeReason : declined.reason}});
    co_return result;
}

} // namespace

// Logs at error level before the blind paste. The paste is told, as a flag, whether the continuity
// is stable and whether trailing text goes as a keystroke.
concurrency::Task<TextInjectionResult> pasteBlindIntoElectronChat(const PipelineEnvironment& environment,
                                                                  const InjectionRun& run,
                                                                  const PlannedDelivery& planned) {
    const auto& capture = run.capture;
    environment.context.logger.error(
        "abortNoClipboard on Electron host \u2014 routing to clipboard-paste path with focus rescue",
        {{"host", caseName(planned.host())},
         {"electron_detected", capture.isElectronBundle},
         {"target_role", capture.role}});
    auto outcome = co_await blindElectronChatPaste(
        environment, planned.payload, capture, run.continuity == TerminalBlindPreactivationContinuity::stable,
        planned.plan.deliverTrailingAsKeystroke, run.request.cancellationToken, run.boxes.ledger);
    // A completed outcome is returned as is, with nothing added to its trace.
    if (const auto* finished = outcome.asCompleted()) {
        co_return *finished;
    }
    // An outcome that is not completed is read as declined. The code relies on an outcome being
    // exactly one of the two.
    const auto& declined = *outcome.asDeclined();
    // An empty reason becomes none, so the scope and the end check see the absence of a reason
    // rather than an empty string.
    const auto reason = declined.reason.empty() ? std::nullopt : std::optional<std::string>(declined.reason);
    const auto scope = terminalBlindScopeReason(reason, run.continuity, capture.role);
    // When the decline ends without a terminal fallback, the transcript goes to the HUD and no
    // clipboard paste is tried.
    if (declineEndsWithoutTerminalFallback(reason, scope)) {
        co_return holdSafetyDecline(environment, run, planned, declined);
    }
    co_return co_await pasteAfterDecline(environment, run, planned, declined, scope);
}

} // namespace orvane
