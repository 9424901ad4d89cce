#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/rescues/AccessibilityRescueRecords.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {
class Workspace;
}

namespace orvane {

std::string_view rawValue(MenuOwnerProofKind kind);
std::optional<MenuOwnerProofKind> menuOwnerProofKindFromRaw(std::string_view raw);

// Why a focused browser menu item was not traced to the one page field that owns it.
enum class BrowserMenuFocusRefusal {
    notBrowser,
    notMenuItem,
    notFrontmost,
    missingFocusedWindow,
    menuWindowMismatch,
    processMismatch,
    noRelationship,
    noEditableRelationship,
    noSafeCandidate,
    multipleSafeCandidates,
    incompleteCandidateEvidence,
    relationshipLimit,
    ancestorLimit,
    axError,
    deadline
};
std::string_view rawValue(BrowserMenuFocusRefusal refusal);

// An autocomplete or suggestion popup of a page field often holds the focus of a Chromium browser at the press.
// The resolver decides from accessibility relations alone, within 40 ms on the continuous clock, whether the menu
// provably belongs to exactly one safe, editable page field of the same window, and then names it in a proof. It
// never guesses: every failed precondition, unreadable attribute, limit or ambiguity is a named refusal, and every
// run yields the fifteen "menu_focus_" fields. It lowers the timeouts of the elements it talks to (0.02 s) and sets
// them back to 1.0 s on every path. Main thread.
struct BrowserMenuFocusResolver {
    struct Request {
        platform::AXElement menuElement;
        platform::AXElement application;
        std::int32_t pid = 0;
        std::optional<std::string> bundle;
        // The caller's own focus retry: "not_run", "exhausted", or "inject_revalidate" at delivery.
        std::string retryResult;
        bool windowProbeEnabled = false;
        // Without it a proven owner is only reported ("probe_relation_proven").
        bool substitutionEnabled = false;
    };

    static BrowserMenuOwnerResolution resolve(const AXReadContext& context, const platform::Workspace& workspace,
                                              const ChannelDefaults& defaults, const Request& request);
    // The fields for a capture whose own focus retry already reached an editable element.
    static DiagnosticFields retrySucceededTelemetry(const std::optional<std::string>& bundle, std::int64_t elapsedMs);
    // The fields for a menu the resolver is not run for ("not_eligible_" and the reason).
    static DiagnosticFields notEligibleTelemetry(std::string_view triggerRole, const std::optional<std::string>& bundle,
                                                 BrowserMenuFocusRefusal refusal);
    // Whether a proof taken at capture still holds at delivery: a fresh run from its menu element proves the same
    // kind of relation with the same four elements.
    static bool revalidate(const AXReadContext& context, const platform::Workspace& workspace,
                           const ChannelDefaults& defaults, const BrowserMenuOwnerProof& proof,
                           const platform::AXElement& application, std::int32_t pid,
                           const std::optional<std::string>& bundle);
};

} // namespace orvane
