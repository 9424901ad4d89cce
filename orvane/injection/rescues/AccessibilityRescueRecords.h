#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/rescues/BrowserMenuOwnerProof.h"
#include "platform/Accessibility.h"

#include <optional>
#include <set>
#include <string>

namespace orvane {

// The vocabulary shared between the capture-time repairs and the injection rescues: how a dead container is searched
// for the field inside it, and what the search found.

enum class AccessibilityRescueMode { none, windowFocusedUI, descendantSearch };
enum class AccessibilityRescueWindowFocusedResult { hit, missing, skipped };

// How the rescue may search one application's tree.
struct RescueBundlePolicy {
    bool requireUnderWebArea = false;
    // Lower-case fragments of role descriptions that disqualify a field (address bars and the like).
    std::set<std::string, std::less<>> deniedRoleDescriptions;
    bool bareSearchDeniedOnlyOutsideWebArea = false;
    std::optional<int> maxDepth = std::nullopt;
    // The window's own focused element may be taken without a search.
    bool allowWindowFocusedFastPath = false;

    // The four policies of the bundle table.
    static RescueBundlePolicy standard();
    static RescueBundlePolicy chromium();
    static RescueBundlePolicy notion();
    static RescueBundlePolicy discord();
    // The policy of an application by exact bundle identifier; none outside the table, and none for Discord unless
    // `discordEnabled` (its smart-insertion switch).
    static std::optional<RescueBundlePolicy> forBundle(const std::optional<std::string>& bundle, bool discordEnabled);

    friend bool operator==(const RescueBundlePolicy&, const RescueBundlePolicy&) = default;
};

// One editable element the search met, with the facts it was scored on.
struct AccessibilityRescueCandidate {
    platform::AXElement element;
    std::optional<std::string> role = std::nullopt;
    std::optional<std::string> subrole = std::nullopt;
    bool focused = false;
    bool enabled = false;
    bool settableValue = false;
    bool hasValue = false;
    bool hasSelectedText = false;
    std::optional<platform::AXTextRange> selectedRange = std::nullopt;
    std::optional<std::int64_t> numCharacters = std::nullopt;
    std::optional<platform::AXTextRange> visibleRange = std::nullopt;
    bool underWebArea = false;
    std::string pathSummary;
    int depth = 0;
    int score = 0;

    // Whether `a` ranks before `b`: higher score, then focused, then more evidence of text, then shallower.
    static bool ranksBefore(const AccessibilityRescueCandidate& a, const AccessibilityRescueCandidate& b);
};

// What one rescue did; an empty outcome has mode none, zero counts and nothing chosen.
struct AccessibilityRescueOutcome {
    std::optional<platform::AXElement> chosenElement = std::nullopt;
    AccessibilityRescueMode mode = AccessibilityRescueMode::none;
    int visitedCount = 0;
    int maxDepthSeen = 0;
    bool sawWebArea = false;
    int bestScore = 0;
    std::int64_t elapsedMs = 0;
    AccessibilityRescueWindowFocusedResult windowFocusedResult = AccessibilityRescueWindowFocusedResult::skipped;
    std::optional<AccessibilityRescueCandidate> candidate = std::nullopt;
    std::optional<std::string> triggerRole = std::nullopt;
    std::optional<std::string> triggerSubrole = std::nullopt;
    int rootChildrenCount = 0;
    int rootVisibleChildrenCount = 0;
    std::string rolesHistogram;
    int candidateCount = 0;
    std::optional<int> secondBestScore = std::nullopt;
};

// Which of the messenger's two fields a re-probe found or a delivery expects.
enum class TelegramFieldSurface { composer, search };
std::string_view telemetryText(TelegramFieldSurface surface);

// What the browser menu focus resolver found for a focused menu item: the proof that a page field owns the menu (its
// candidate element becomes the target), and the "menu_focus_" telemetry either way.
struct BrowserMenuOwnerResolution {
    std::optional<BrowserMenuOwnerProof> proof = std::nullopt;
    DiagnosticFields telemetry;
};

} // namespace orvane
