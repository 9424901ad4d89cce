#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"
#include "orvane/injection/targeting/ReleaseAnchorResolver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The words of the release anchor: the session's decision token, the description a refused fresh target leaves
// behind, and the metadata of the "release_anchor_evaluated" trace event. Every value is text; an absent bundle
// identifier reads "nil".
namespace release_anchor_trace {

inline constexpr std::string_view kEvent = "release_anchor_evaluated";
inline constexpr std::string_view kKeepPressPrefix = "keep_press_";
inline constexpr std::string_view kFreshSecureDecision = "fresh_secure_hud";
inline constexpr std::string_view kFreshTerminalDecision = "fresh_terminal_hud";
inline constexpr std::string_view kFreshAcceptedDecision = "fresh_accepted";
inline constexpr std::string_view kFreshSecureDescription =
    "Fresh secure target refused (D2 V1) — transcript held for manual paste, never auto-pasted.";
inline constexpr std::string_view kFreshTerminalDescription =
    "Fresh terminal target refused (D2 V1) — transcript held for manual paste.";

// "keep_press_" + reason for a kept press target, else the fresh decision's own word.
std::string decisionToken(const ReleaseAnchorResolver::Resolution& resolution);

// The prefilter kept the press target: the press target's and the frontmost application's bundles as the evaluation
// saw them, and "dwell_ms" only when the prefilter measured one (a dwell too short).
DiagnosticFields evaluationKeepFields(const ReleaseAnchorPolicy::PrefilterDecision& decision,
                                      const ReleaseAnchorPolicy::PrefilterInput& input,
                                      std::int64_t frontmostChangesDuringHold);

// The resolver's verdict on a parked intent: the intent's bundles and counts; an accepted move names the capture's
// bundle as its destination and adds the capture time, the role class of the new field and its warmth.
DiagnosticFields resolutionFields(const ReleaseAnchorResolver::Resolution& resolution,
                                  const ReleaseAnchorPolicy::Intent& intent);

// "nil" without a role, "text_shaped" for the roles text is typed into, else "trigger_role".
std::string_view freshRoleClass(const std::optional<std::string>& role);

} // namespace release_anchor_trace
} // namespace orvane
