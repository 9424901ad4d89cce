/*
 * Turns release-anchor outcomes into trace text. It produces a decision token, the fields for an
 * evaluation the prefilter kept, and the fields for the resolver's verdict on a parked intent.
 * Every field value is a string, and an absent bundle reads "nil". resolutionFields starts from
 * the shared intent fields and then adds or overwrites keys for each resolution kind, so the later
 * assignments replace the shared values.
 */
#include "orvane/session/rules/ReleaseAnchorTrace.h"

#include "orvane/injection/rescues/ChromiumAXWarmKeeper.h"

#include <algorithm>
#include <array>

namespace orvane::release_anchor_trace {
namespace {

using ResolutionKind = ReleaseAnchorResolver::Resolution::Kind;

std::string bundleOrNil(const std::optional<std::string>& bundle) {
    return bundle.value_or("nil");
}

// What every verdict on an intent carries, whatever it decided.
DiagnosticFields intentFields(std::string_view decision, const ReleaseAnchorPolicy::Intent& intent) {
    // These fields are shared by every kind of resolution. The counts are written as decimal text.
    return {
        {"decision", std::string(decision)},
        {"from_bundle", bundleOrNil(intent.pressBundleID)},
        {"to_bundle", bundleOrNil(intent.frontmostBundleID)},
        {"finalize_source", std::string(ReleaseAnchorPolicy::rawValue(intent.finalizeSource))},
        {"frontmost_changes_during_hold", std::to_string(intent.frontmostChangesDuringHold)},
        {"dwell_ms", std::to_string(intent.dwellMs)},
    };
}

} // namespace

std::string decisionToken(const ReleaseAnchorResolver::Resolution& resolution) {
    switch (resolution.kind) {
    case ResolutionKind::keepPress:
        // A kept press joins the prefix and the resolver's reason: a reason `r` yields
        // "keep_press_r".
        return std::string(kKeepPressPrefix) + resolution.reason;
    case ResolutionKind::freshBlockedSecure:
        return std::string(kFreshSecureDecision);
    case ResolutionKind::freshTerminalHUD:
        return std::string(kFreshTerminalDecision);
    case ResolutionKind::freshAccepted:
        break;
    }
    // Reached for freshAccepted and for any kind outside the enum.
    return std::string(kFreshAcceptedDecision);
}

DiagnosticFields evaluationKeepFields(const ReleaseAnchorPolicy::PrefilterDecision& decision,
                                      const ReleaseAnchorPolicy::PrefilterInput& input,
                                      std::int64_t frontmostChangesDuringHold) {
    DiagnosticFields fields{
        {"decision", "keep_press"},
        {"reason", decision.reason},
        {"from_bundle", bundleOrNil(input.pressTargetBundleID)},
        {"to_bundle", bundleOrNil(input.frontmostBundleID)},
        {"finalize_source", std::string(ReleaseAnchorPolicy::rawValue(input.finalizeSource))},
        {"frontmost_changes_during_hold", std::to_string(frontmostChangesDuringHold)},
    };
    // The dwell field is added only when the prefilter measured a dwell; otherwise the key is
    // absent rather than empty.
    if (decision.dwellMs) {
        fields["dwell_ms"] = std::to_string(*decision.dwellMs);
    }
    return fields;
}

DiagnosticFields resolutionFields(const ReleaseAnchorResolver::Resolution& resolution,
                                  const ReleaseAnchorPolicy::Intent& intent) {
    switch (resolution.kind) {
    case ResolutionKind::keepPress: {
        auto fields = intentFields("keep_press", intent);
        fields["reason"] = resolution.reason;
        return fields;
    }
    case ResolutionKind::freshBlockedSecure: {
        auto fields = intentFields(kFreshSecureDecision, intent);
        fields["reason"] = resolution.reason;
        return fields;
    }
    case ResolutionKind::freshTerminalHUD: {
        auto fields = intentFields(kFreshTerminalDecision, intent);
        // For a terminal refusal, "reason" holds the resolution's bundle identifier, or "nil",
        // rather than a reason text.
        fields["reason"] = bundleOrNil(resolution.bundleID);
        return fields;
    }
    case ResolutionKind::freshAccepted:
        break;
    }
    auto fields = intentFields(kFreshAcceptedDecision, intent);
    fields["reason"] = std::string(kFreshAcceptedDecision);
    // Without a capture, both the role and the bundle are absent. "to_bundle" then becomes "nil"
    // even when the intent had a frontmost bundle, and the role class is "nil".
    const std::optional<std::string> role = resolution.capture ? resolution.capture->role : std::nullopt;
    const std::optional<std::string> bundle = resolution.capture ? resolution.capture->bundleIdentifier : std::nullopt;
    fields["to_bundle"] = bundleOrNil(bundle);
    fields["capture_elapsed_ms"] = std::to_string(resolution.captureElapsedMs);
    fields["fresh_role_class"] = std::string(freshRoleClass(role));
    // The warmth value is whatever ChromiumAXWarmKeeper::roleClass returns for the capture's
    // bundle and role.
    fields["warmth_at_release"] = ChromiumAXWarmKeeper::roleClass(bundle, role);
    return fields;
}

std::string_view freshRoleClass(const std::optional<std::string>& role) {
    if (!role) {
        return "nil";
    }
    static constexpr std::array<std::string_view, 4> kTextShapedRoles = {"AXTextArea", "AXTextField", "AXText",
                                                                         "AXComboBox"};
    // This is an exact, case-sensitive match against the four roles. For example, "AXTextField"
    // gives text_shaped, and "AXButton" gives trigger_role.
    return std::ranges::find(kTextShapedRoles, *role) != kTextShapedRoles.end() ? "text_shaped" : "trigger_role";
}

} // namespace orvane::release_anchor_trace
