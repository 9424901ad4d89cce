/*
 * Builds the flat key-value metadata of one delivery's injection_timing event and the words used
 * in it. The base entries come from the facts, the optional attribution values are added next, and
 * then the result's and session's diagnostic maps are merged with insert_or_assign. A key found in
 * a later map therefore replaces both the base value and any earlier map's value. The two
 * mergeTimingFields overloads let optional and plain maps go through the same call.
 */
#include "orvane/session/rules/InjectionTimingMetadata.h"

#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/session/rules/TranscriptText.h"

namespace orvane {
namespace {

// Overwrites rather than skips existing keys, which is why the merge order decides every final
// value.
void mergeTimingFields(DiagnosticFields& metadata, const DiagnosticFields& added) {
    for (const auto& [key, value] : added) {
        metadata.insert_or_assign(key, value);
    }
}

// An absent map adds nothing.
void mergeTimingFields(DiagnosticFields& metadata, const std::optional<DiagnosticFields>& added) {
    if (added) {
        mergeTimingFields(metadata, *added);
    }
}

// A verified result counts as verified for support only when the verification was explicit or its trace says so.
std::string_view supportInsertionDelivery(const TextInjectionResult& result) {
    // Any status other than verified passes through as its own word. A result marked verified
    // implicitly, with no trace or with a verify_verdict other than "verified", reads "unknown"
    // here while delivery_verification still says "verified".
    if (result.deliveryVerification != TextDeliveryVerification::verified) {
        return deliveryVerificationWord(result.deliveryVerification);
    }
    if (result.deliveryVerificationWasExplicit) {
        return "verified";
    }
    if (result.verificationTrace) {
        const auto verdict = result.verificationTrace->find("verify_verdict");
        if (verdict != result.verificationTrace->end() && verdict->second == "verified") {
            return "verified";
        }
    }
    return "unknown";
}

} // namespace

std::string_view deliveryVerificationWord(TextDeliveryVerification verification) {
    switch (verification) {
    case TextDeliveryVerification::verified:
        return "verified";
    case TextDeliveryVerification::dispatchedUnverified:
        return "dispatched_unverified";
    case TextDeliveryVerification::notVerified:
        return "not_verified";
    }
    // Reached only for a value outside the three enumerators, which then reads as not_verified.
    return "not_verified";
}

std::string_view deliveryAnchorWord(bool anchorIsPress) {
    return anchorIsPress ? "press" : "fresh";
}

DiagnosticFields injectionTimingMetadata(const InjectionTimingFacts& facts) {
    const auto& result = facts.result;
    // A missing target and a target without a bundle identifier both report "nil", and the same
    // string fills both bundle keys.
    const std::string bundle =
        facts.target && facts.target->bundleIdentifier ? *facts.target->bundleIdentifier : std::string("nil");
    const std::string method(rawValue(result.method));
    // Counts user-perceived characters, not bytes: an emoji made of several code points adds one.
    const std::string characters = std::to_string(unicode::graphemeCount(facts.transcript));
    DiagnosticFields metadata{
        {"bundle", bundle},
        {"method", method},
        {"target_app_bundle_id", bundle},
        {"injection_method", method},
        {"outcome", std::string(caseName(result.outcome))},
        {"delivery_verification", std::string(deliveryVerificationWord(result.deliveryVerification))},
        {"support_insertion_delivery", std::string(supportInsertionDelivery(result))},
        {"injection_resolution_stage", std::string(rawValue(result.resolutionStage))},
        {"inject_dispatched_ms", std::to_string(facts.timings.injectDispatchedMs)},
        {"inject_total_ms", std::to_string(facts.timings.injectTotalMs)},
        {"release_to_paste_ms", std::to_string(facts.timings.releaseToPasteMs)},
        {"release_to_injection_done_ms", std::to_string(facts.timings.releaseToInjectionDoneMs)},
        {"chars", characters},
        {"words", std::to_string(transcriptWordCount(facts.transcript))},
        {"anchor", std::string(deliveryAnchorWord(facts.anchorIsPress))},
        {"host_app_version", std::string(facts.versionToken)},
        {"client_build", std::string(facts.clientBuild)},
    };
    // Absent attribution values add no key at all rather than an empty one.
    const auto attribute = [&metadata](const char* key, const std::optional<std::string>& value) {
        if (value) {
            metadata.insert_or_assign(key, *value);
        }
    };
    attribute("client_app_version", facts.attribution.appVersion);
    attribute("client_build_number", facts.attribution.buildNumber);
    attribute("client_source_revision", facts.attribution.sourceRevision);
    attribute("client_dev_build_id", facts.attribution.devBuildID);
    // Carries the same token as host_app_version, under the target-side key.
    metadata.insert_or_assign("target_app_version", std::string(facts.versionToken));
    attribute("anchor_decision", facts.anchorDecision);
    // Only a true flag is recorded; a delivery that did not abort on drift has no
    // anchor_drift_aborted key.
    if (result.anchorDriftAborted) {
        metadata.insert_or_assign("anchor_drift_aborted", "true");
    }

    // The merge order is verification trace, journal paste fields, latency ledger, stop telemetry,
    // Electron diagnostics, capture provenance, browser-menu focus, capture diagnostics, then
    // Electron landing; when a key is in two of them, the later one wins.
    mergeTimingFields(metadata, result.verificationTrace);
    mergeTimingFields(metadata, facts.supportPasteFields);
    mergeTimingFields(metadata, result.latencyLedger);
    // A null pointer skips this step; otherwise the entries are copied into a DiagnosticFields
    // before merging.
    if (facts.sessionStopTelemetry) {
        mergeTimingFields(metadata,
                          DiagnosticFields(facts.sessionStopTelemetry->begin(), facts.sessionStopTelemetry->end()));
    }
    mergeTimingFields(metadata, result.electronDiag);
    // Passes a pointer into the optional target, or null for a delivery without one.
    mergeTimingFields(metadata, captureProvenanceFields(facts.target ? &*facts.target : nullptr));
    if (facts.target) {
        mergeTimingFields(metadata, facts.target->browserMenuFocusTelemetry);
    }
    mergeTimingFields(metadata, result.captureDiag);
    mergeTimingFields(metadata, result.electronLanding);
    return metadata;
}

} // namespace orvane
