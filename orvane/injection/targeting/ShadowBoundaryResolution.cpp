/*
 * Merges accessibility boundary evidence with the target's injection shadow. `check` compares a
 * shadow against the value accessibility now reports. `resolveBoundaryWithShadow` tries three
 * things in order: the Electron post-Enter tie-break, then the observed evidence chosen by its
 * source, then evidence rebuilt from the shadow's text at its caret. The shadow's age in seconds
 * is attached whenever the shadow itself supplies the boundary.
 */
#include "orvane/injection/targeting/ShadowBoundaryResolution.h"

#include "orvane/injection/targeting/BoundaryExtractor.h"
#include "orvane/injection/targeting/GraphemeText.h"

namespace orvane {

ShadowInvalidationCheck ShadowInvalidationPolicy::check(std::string_view shadowValue, std::string_view observedValue) {
    // The length test runs first, so a pair that differs in both length and content reports a
    // length mismatch. For example, "ab" against "abc" gives ax_value_length_mismatch.
    if (utf16Length(shadowValue) != utf16Length(observedValue)) {
        return {true, "ax_value_length_mismatch"};
    }
    if (shadowValue == observedValue) {
        return {false, std::nullopt};
    }
    return {true, "ax_value_content_mismatch"};
}

std::optional<ResolvedBoundary> electronPostEnterShadowTiebreak(const ShadowResolutionInputs& inputs,
                                                                concurrency::WallInstant now) {
    const auto& ax = inputs.axEvidence;
    if (inputs.host != HostSurface::electronChatComposer || ax.immediateLeft != ImmediateLeft::sentenceTerminator ||
        ax.immediateRight != ImmediateRight::newline || ax.source != BoundarySource::currentValue ||
        !inputs.shadowEnabled || !inputs.shadow || isExpiredAge(inputs.shadow->updatedAt, now)) {
        return std::nullopt;
    }
    const auto& shadow = *inputs.shadow;
    const std::u16string shadowValue = utf16FromUtf8(shadow.value);
    const auto length = static_cast<std::int64_t>(shadowValue.size());
    // The shadow's caret must sit at its own end, and the field must be exactly one unit longer.
    // Example: a shadow "Hi." has length 3 and caret 3, so the observed length must be 4.
    if (shadow.caretUTF16 != length || inputs.observedValueLengthUTF16 != length + 1 || !inputs.observedValue) {
        return std::nullopt;
    }
    const std::u16string observed = utf16FromUtf8(*inputs.observedValue);
    // The size test comes before the index, so `observed[shadowValue.size()]` is only read once it
    // exists. For the example above, the observed value must be "Hi.\n" with the selection at 3,
    // which is before the line break.
    if (static_cast<std::int64_t>(observed.size()) != length + 1 || observed[shadowValue.size()] != u'\n' ||
        !observed.starts_with(shadowValue) || inputs.observedSelectionLocation != length) {
        return std::nullopt;
    }
    // Offset length + 1 puts the boundary just after the line break, not where accessibility put
    // the caret.
    return ResolvedBoundary{
        BoundaryExtractor::evidenceFromText(*inputs.observedValue, length + 1, BoundarySource::shadowReconstructed),
        BoundaryResolutionConfidence::shadow, shadow.ageSeconds(now)};
}

ResolvedBoundary resolveBoundaryWithShadow(const ShadowResolutionInputs& inputs, concurrency::WallInstant now) {
    if (auto tiebreak = electronPostEnterShadowTiebreak(inputs, now)) {
        return *tiebreak;
    }
    const auto& ax = inputs.axEvidence;
    // Any source other than `none` is returned unchanged; only `none` falls through to the shadow.
    switch (ax.source) {
    case BoundarySource::currentValue:
    case BoundarySource::parameterizedAX:
    case BoundarySource::selectionOnly:
        return {ax, BoundaryResolutionConfidence::observedAX, std::nullopt};
    case BoundarySource::shadowReconstructed:
        return {ax, BoundaryResolutionConfidence::shadow,
                inputs.shadow ? std::optional(inputs.shadow->ageSeconds(now)) : std::nullopt};
    case BoundarySource::none:
        break;
    }
    // With the switch off or no shadow, the result is the unknown, ambiguous boundary.
    if (inputs.shadowEnabled && inputs.shadow) {
        const auto& shadow = *inputs.shadow;
        return {
            BoundaryExtractor::evidenceFromText(shadow.value, shadow.caretUTF16, BoundarySource::shadowReconstructed),
            BoundaryResolutionConfidence::shadow, shadow.ageSeconds(now)};
    }
    return {BoundaryEvidence::unknownBoundary(), BoundaryResolutionConfidence::ambiguous, std::nullopt};
}

} // namespace orvane
