/*
 * Works out where inserted text would land in the target field. It combines the accessibility
 * reading with the injection shadow, the record that successful injections commit. readAXBoundary
 * fills axBoundary. reconcileShadow drops a stored shadow that no longer fits the field's current
 * value, unless the post-Enter tie-break keeps it. resolutionInputs packs both for
 * resolveBoundaryWithShadow, and logResolver writes the result. A secure target gets an unknown,
 * ambiguous boundary, and the shadow store is not touched.
 */
#include "orvane/injection/pipeline/TargetBoundaryResolution.h"

#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/ValueChangeClassification.h"
#include "orvane/injection/targeting/BoundaryExtractor.h"
#include "orvane/injection/targeting/InjectionFlags.h"

namespace orvane {
namespace {

// The boundary accessibility shows, before the shadow.
void readAXBoundary(const PipelineEnvironment& environment, const InjectionRun& run, const TargetField& field,
                    TargetBoundary& boundary) {
    const auto& snapshot = field.snapshot;
    const auto& bundle = run.capture.bundleIdentifier;
    if (run.isSecureTarget) {
        boundary.axBoundary = BoundaryEvidence::unknownBoundary();
        return;
    }
    // Placeholder text, newline artifacts and known placeholder values all count as an empty
    // field, so the boundary is the empty-field case.
    if (snapshot.valueIsPlaceholder() || snapshot.isNewlineArtifactValue(bundle) ||
        snapshot.isKnownPlaceholderValue(bundle)) {
        boundary.axBoundary = BoundaryEvidence::emptyField();
        return;
    }
    // A non-empty value with no selection has no caret to place, so the boundary is unknown. An
    // empty value, or any value with a selection, goes on to extraction.
    if (snapshot.currentValue && !snapshot.currentValue->empty() && !snapshot.selectedRange) {
        boundary.axBoundary = BoundaryEvidence::unknownBoundary();
        return;
    }
    const auto extracted = BoundaryExtractor::extractBoundary(environment.readContext(), run.capture, field.host());
    const auto marker =
        numberedMarkerSplitCorrection(field.host(), snapshot.currentValue, snapshot.selectedRange, extracted);
    // The numbered-marker correction wins when it applies. Otherwise the post-Enter correction's
    // evidence is used whether or not it applied, and its flags record which.
    if (marker.applied) {
        boundary.axBoundary = marker.evidence;
        boundary.listMarkerCorrected = true;
        return;
    }
    const auto postEnter =
        postEnterBoundaryCorrection(field.host(), snapshot.currentValue, snapshot.selectedRange, extracted);
    boundary.axBoundary = postEnter.evidence;
    boundary.postEnterCorrected = postEnter.applied;
    boundary.nearTailMatch = postEnter.nearTailMatch;
}

ShadowResolutionInputs resolutionInputs(const PipelineEnvironment& environment, const TargetField& field,
                                        const TargetBoundary& boundary) {
    const auto& snapshot = field.snapshot;
    ShadowResolutionInputs inputs;
    inputs.axEvidence = boundary.axBoundary;
    inputs.host = field.host();
    inputs.shadow = boundary.shadow;
    inputs.shadowEnabled = injectionShadowEnabled(environment.context.defaults);
    // Lengths and locations are in UTF-16 units, matching accessibility ranges, so one emoji
    // outside the basic plane counts as 2.
    inputs.observedValueLengthUTF16 =
        snapshot.currentValue ? std::optional<std::int64_t>(utf16Length(*snapshot.currentValue)) : std::nullopt;
    inputs.observedValue = snapshot.currentValue;
    inputs.observedSelectionLocation =
        snapshot.selectedRange ? std::optional<std::int64_t>(snapshot.selectedRange->location) : std::nullopt;
    return inputs;
}

// A shadow that no longer matches the field is dropped, unless the post-Enter tie-break proves it right.
void reconcileShadow(const PipelineEnvironment& environment, const InjectionRun& run, const TargetField& field,
                     TargetBoundary& boundary, concurrency::WallInstant now) {
    const auto& value = field.snapshot.currentValue;
    // Reconciling needs a shadow, an identity and an observed value. Without any one of them the
    // shadow is kept as read.
    if (!boundary.shadow || !boundary.identity || !value) {
        return;
    }
    const auto check = ShadowInvalidationPolicy::check(boundary.shadow->value, *value);
    if (!check.shouldInvalidate) {
        return;
    }
    const auto& logger = environment.context.logger;
    const auto shadowLength = boundary.shadow->valueUTF16Length();
    const auto observedLength = utf16Length(*value);
    // The tie-break sees the inputs while the disagreeing shadow is still present. That is how it
    // can preserve that shadow.
    if (electronPostEnterShadowTiebreak(resolutionInputs(environment, field, boundary), now)) {
        boundary.shadowReason = "present_post_enter_preserved";
        logger.info("Injection shadow preserved reason=electron_post_enter_tiebreak",
                    {{"bundle", run.capture.bundleIdentifier},
                     {"shadow_len", shadowLength},
                     {"observed_len", observedLength},
                     {"ax_boundary_source", caseName(boundary.axBoundary.source)}});
        return;
    }
    // A check that gives no reason is recorded as "invalidated_unknown".
    const auto reason = check.reason.value_or("unknown");
    boundary.shadowReason = "invalidated_" + reason;
    boundary.shadowInvalidationDelta = classifyValueChange(boundary.shadow->value, *value);
    logger.info("Injection shadow invalidated", {{"reason", reason},
                                                 {"bundle", run.capture.bundleIdentifier},
                                                 {"shadow_len", shadowLength},
                                                 {"observed_len", observedLength},
                                                 {"delta", *boundary.shadowInvalidationDelta},
                                                 {"ax_boundary_source", caseName(boundary.axBoundary.source)}});
    // The shadow is removed from the store and from this boundary, so the resolver below runs
    // without it.
    environment.service.shadow().store().invalidate(*boundary.identity);
    boundary.shadow.reset();
}

void logResolver(const PipelineEnvironment& environment, const InjectionRun& run, const TargetBoundary& boundary) {
    const auto& resolved = boundary.resolved;
    environment.context.logger.info(
        "Injection shadow_resolver",
        {{"bundle", run.capture.bundleIdentifier},
         {"ax_boundary_source", caseName(boundary.axBoundary.source)},
         {"resolver_confidence", rawValue(resolved.confidence)},
         {"resolved_boundary_source", caseName(resolved.evidence.source)},
         {"shadow_present", boundary.shadow.has_value()},
         {"shadow_resolver_reason", boundary.shadowReason},
         {"shadow_age_ms", TextInjectionService::millisecondsFromOptionalSeconds(resolved.shadowAge).value_or(-1)},
         {"shadow_value_len", InjectionShadow::valueUTF16LengthOrMinusOne(boundary.shadow)},
         {"shadow_caret_utf16", InjectionShadow::caretOrMinusOne(boundary.shadow)},
         {"shadow_enabled", injectionShadowEnabled(environment.context.defaults)}});
}

} // namespace

TargetBoundary resolveTargetBoundary(const PipelineEnvironment& environment, const InjectionRun& run,
                                     const TargetField& field) {
    TargetBoundary boundary;
    readAXBoundary(environment, run, field, boundary);
    // readAXBoundary has already set an unknown boundary for a secure target. Here the resolved
    // result is set directly and no identity is taken.
    if (run.isSecureTarget) {
        boundary.shadowReason = "secure_field";
        boundary.resolved = {BoundaryEvidence::unknownBoundary(), BoundaryResolutionConfidence::ambiguous,
                             std::nullopt};
        return boundary;
    }
    auto& shadows = environment.service.shadow();
    const auto now = environment.context.clocks().wallNow();
    boundary.identity = shadows.targetIdentity(run.capture);
    // Expiry is checked before pruneExpired removes expired entries. The availability reason can
    // therefore still report an expired shadow.
    const auto expired = boundary.identity ? shadows.shadowIsExpired(boundary.identity, now) : std::nullopt;
    shadows.store().pruneExpired(now);
    boundary.shadow = boundary.identity ? shadows.currentShadow(*boundary.identity, now) : std::nullopt;
    boundary.shadowReason = shadows.shadowAvailabilityReason(boundary.shadow, boundary.identity, expired, now);
    // Reconciliation runs before resolution, so a shadow that disagrees with the field never
    // reaches the resolver.
    reconcileShadow(environment, run, field, boundary, now);
    boundary.resolved = resolveBoundaryWithShadow(resolutionInputs(environment, field, boundary), now);
    logResolver(environment, run, boundary);
    return boundary;
}

} // namespace orvane
