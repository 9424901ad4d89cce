/*
 * Turns a text injection result and its facts into client telemetry fields: the transport, the
 * path, why delivery was or was not proven, whether a HUD was shown, planner metadata and latency
 * figures. clientInjectionTelemetryFields drives the mapping, calling injectionPathOf for the path
 * and injectionReasonAndHUD for the reason and HUD. The mappings are switches over the injection
 * enums, each with a fallback for values outside the enumerators.
 */
#include "orvane/session/rules/ClientInjectionReport.h"

#include "orvane/session/rules/DeliveryOutcome.h"
#include "orvane/session/rules/DeliveryTelemetryTimings.h"
#include "orvane/session/rules/InjectionTimingMetadata.h"

#include <algorithm>

namespace orvane {
namespace {

using InjectionPath = DictationStageTelemetryFields::InjectionPath;
using InjectionReason = DictationStageTelemetryFields::InjectionReason;
using HUDReason = DictationStageTelemetryFields::HUDReason;

// Consulted only when verification is notVerified, where the outcome explains why. An injected
// outcome that still was not verified counts as verificationFailed, and a clipboard-ready outcome
// counts as no writable target.
InjectionReason unverifiedReason(TextInjectionOutcome outcome) {
    switch (outcome) {
    case TextInjectionOutcome::injected:
        return InjectionReason::verificationFailed;
    case TextInjectionOutcome::blockedSecureField:
        return InjectionReason::secureInput;
    case TextInjectionOutcome::clipboardReady:
        return InjectionReason::noWritableTarget;
    case TextInjectionOutcome::dispatchedUnverified:
        return InjectionReason::dispatchedUnverified;
    case TextInjectionOutcome::skippedEmptyTranscript:
        return InjectionReason::emptyTranscript;
    }
    // The fallback applies only to a value outside the enumerators.
    return InjectionReason::unknown;
}

void copyPlannerValue(std::optional<std::string>& field, const std::map<std::string, std::string>& metadata,
                      const char* key) {
    // A missing key leaves the field untouched, so absent planner keys stay unset rather than
    // becoming empty strings.
    if (const auto found = metadata.find(key); found != metadata.end()) {
        field = found->second;
    }
}

} // namespace

InjectionPath injectionPathOf(TextInjectionMethod method) {
    switch (method) {
    case TextInjectionMethod::accessibilityValue:
        return InjectionPath::accessibility;
    case TextInjectionMethod::clipboardPaste:
        return InjectionPath::clipboard;
    case TextInjectionMethod::simulatedKeystrokes:
        return InjectionPath::keystroke;
    case TextInjectionMethod::clipboardReady:
        return InjectionPath::manualPaste;
    // The four blind paste methods collapse into one guardedBlindPaste path. The exact method
    // still reaches telemetry through the transport field.
    case TextInjectionMethod::blindBrowserPaste:
    case TextInjectionMethod::blindElectronChatPaste:
    case TextInjectionMethod::terminalElectronChatBlindPaste:
    case TextInjectionMethod::blindUnknownHostPaste:
        return InjectionPath::guardedBlindPaste;
    case TextInjectionMethod::none:
        return InjectionPath::none;
    }
    return InjectionPath::none;
}

InjectionReasonAndHUD injectionReasonAndHUD(const TextInjectionResult& result, bool cancelledForUndo) {
    // An undo cancellation overrides the result: the reason is cancelled and the HUD is shown,
    // whatever was delivered.
    if (cancelledForUndo) {
        return {InjectionReason::cancelled, true, HUDReason::cancelled};
    }
    InjectionReasonAndHUD answer;
    // The reason is taken from the verification state and the HUD from the outcome, in two
    // independent switches. For example, a verified result with outcome injected reports verified
    // and leaves the HUD fields at their defaults.
    switch (result.deliveryVerification) {
    case TextDeliveryVerification::verified:
        answer.reason = InjectionReason::verified;
        break;
    case TextDeliveryVerification::dispatchedUnverified:
        answer.reason = InjectionReason::dispatchedUnverified;
        break;
    case TextDeliveryVerification::notVerified:
        answer.reason = unverifiedReason(result.outcome);
        break;
    }
    switch (result.outcome) {
    case TextInjectionOutcome::blockedSecureField:
        answer.hudShown = true;
        answer.hudReason = HUDReason::secureField;
        break;
    case TextInjectionOutcome::clipboardReady:
        answer.hudShown = true;
        answer.hudReason = HUDReason::manualPaste;
        break;
    case TextInjectionOutcome::dispatchedUnverified:
        // A blind or clipboard paste ends silently; an unproven write asks the user to paste.
        if (result.method != TextInjectionMethod::clipboardPaste && !isBlindPasteMethod(result.method)) {
            answer.hudShown = true;
            answer.hudReason = HUDReason::dispatchUnverified;
        }
        break;
    case TextInjectionOutcome::injected:
    case TextInjectionOutcome::skippedEmptyTranscript:
        break;
    }
    return answer;
}

ClientInjectionTelemetryFields clientInjectionTelemetryFields(const ClientInjectionReportFacts& facts,
                                                              std::int64_t injectTotalMs) {
    const auto& result = facts.result;
    ClientInjectionTelemetryFields fields;
    fields.outcome = std::string(caseName(result.outcome));
    fields.deliveryVerification = std::string(deliveryVerificationWord(result.deliveryVerification));
    fields.anchor = std::string(deliveryAnchorWord(facts.anchorIsPress));
    // An empty role string is treated like no role, leaving capturedRole unset.
    if (facts.target && facts.target->role && !facts.target->role->empty()) {
        fields.capturedRole = *facts.target->role;
    }
    // Planner keys map to differently named fields; for example, shadow_resolver_reason fills
    // shadowAvailability and unknown_floor_counterfactual fills blindFloorCounterfactual.
    if (const auto& planner = facts.plannerMetadata) {
        copyPlannerValue(fields.hostClass, *planner, "host");
        copyPlannerValue(fields.boundarySource, *planner, "boundary_source");
        copyPlannerValue(fields.planCasing, *planner, "plan_casing");
        copyPlannerValue(fields.planTerminator, *planner, "plan_terminator");
        copyPlannerValue(fields.shadowAvailability, *planner, "shadow_resolver_reason");
        copyPlannerValue(fields.d1Rung, *planner, "d1_rung");
        copyPlannerValue(fields.aprimeOutcome, *planner, "aprime_outcome");
        copyPlannerValue(fields.blindFloorCounterfactual, *planner, "unknown_floor_counterfactual");
    }
    fields.transport = std::string(rawValue(result.method));
    // The bundle identifier is read once and used both for the field and for the terminal-rescue
    // correction below.
    const std::optional<std::string> bundle = facts.target ? facts.target->bundleIdentifier : std::nullopt;
    fields.targetAppBundleID = bundle;
    if (result.verificationTrace) {
        // Corrects the fields of a terminal rescue that fired.
        fields.recordTerminalRescue(
            std::map<std::string, std::string>(result.verificationTrace->begin(), result.verificationTrace->end()),
            bundle);
    }

    auto& stage = fields.stageTelemetry;
    // The phase is fixed to insertionFinal for every report this function builds.
    stage.phase = DictationTelemetryPhase::insertionFinal;
    stage.targetAppVersion = std::string(facts.versionToken);
    stage.injectionResolutionStage = result.resolutionStage;
    if (const auto& ledger = result.latencyLedger) {
        stage.axPreDispatchTotalMs = telemetryInteger(*ledger, "ax_pre_dispatch_total_ms");
        stage.axReadCount = telemetryInteger(*ledger, "ax_read_count");
        stage.axReadMaxMs = telemetryInteger(*ledger, "ax_read_max_ms");
        stage.dispatchMs = telemetryInteger(*ledger, "dispatch_ms");
        // The post-paste tail is the time from dispatch completion to the end of the whole
        // injection, clamped at 0. A total of 180 ms with completion at 150 ms gives 30, and
        // completion at 200 ms gives 0. Without a completion figure the tail stays unset.
        if (const auto completed = telemetryInteger(*ledger, "dispatch_completed_ms")) {
            stage.postPasteTailMs = std::max<std::int64_t>(0, injectTotalMs - *completed);
        }
    }
    stage.injectionPath = injectionPathOf(result.method);
    // The stage fields take exactly what injectionReasonAndHUD returns for the same result and
    // undo flag, including the cancellation override.
    const auto reasonAndHUD = injectionReasonAndHUD(result, facts.cancelledForUndo);
    stage.injectionReason = reasonAndHUD.reason;
    stage.hudShown = reasonAndHUD.hudShown;
    stage.hudReason = reasonAndHUD.hudReason;
    return fields;
}

} // namespace orvane
