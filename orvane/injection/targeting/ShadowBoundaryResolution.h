#pragma once

#include "orvane/injection/targeting/InjectionShadow.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// Whether a shadow still matches the value accessibility reports now.
struct ShadowInvalidationCheck {
    bool shouldInvalidate = false;
    std::optional<std::string> reason = std::nullopt; // "ax_value_length_mismatch" or "ax_value_content_mismatch"
    friend bool operator==(const ShadowInvalidationCheck&, const ShadowInvalidationCheck&) = default;
};

namespace ShadowInvalidationPolicy {
// Compares in UTF-16 units, as the platform reports lengths: a different length is a length mismatch, any other
// difference a content mismatch.
ShadowInvalidationCheck check(std::string_view shadowValue, std::string_view observedValue);
} // namespace ShadowInvalidationPolicy

// The boundary the planner gets after merging accessibility evidence with the target's shadow.
struct ResolvedBoundary {
    BoundaryEvidence evidence;
    BoundaryResolutionConfidence confidence = BoundaryResolutionConfidence::ambiguous;
    std::optional<double> shadowAge = std::nullopt; // seconds; present when a shadow contributed
    friend bool operator==(const ResolvedBoundary&, const ResolvedBoundary&) = default;
};

// What the tie-break and the resolver look at: the accessibility evidence and the field as it was read just before
// planning, the target's live shadow (none when absent or expired) and the shadow switch.
struct ShadowResolutionInputs {
    BoundaryEvidence axEvidence;
    HostSurface host = HostSurface::unknown;
    std::optional<InjectionShadow> shadow = std::nullopt;
    bool shadowEnabled = true;
    std::optional<std::int64_t> observedValueLengthUTF16 = std::nullopt;
    std::optional<std::string> observedValue = std::nullopt;
    std::optional<std::int64_t> observedSelectionLocation = std::nullopt;
};

// An Electron chat composer that has just taken a line break after the system's own sentence reports the caret before
// that line break; the shadow proves the sentence is ours, so the boundary goes after the line break. None unless
// every condition holds.
std::optional<ResolvedBoundary> electronPostEnterShadowTiebreak(const ShadowResolutionInputs& inputs,
                                                                concurrency::WallInstant now);
// The tie-break when it applies; otherwise observed evidence as it is, or, when accessibility gave none, the
// evidence rebuilt from the shadow (with the switch on), else the unknown boundary. Never `conflicted`.
ResolvedBoundary resolveBoundaryWithShadow(const ShadowResolutionInputs& inputs, concurrency::WallInstant now);

} // namespace orvane
