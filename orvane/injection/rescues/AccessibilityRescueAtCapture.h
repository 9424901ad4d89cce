#pragma once

#include "concurrency/Clocks.h"
#include "orvane/injection/rescues/AccessibilityRescueRecords.h"

#include <optional>
#include <string>

namespace orvane {

struct FocusCaptureContext;

// The search limits of one rescue: the depth (replaced by the application's policy when it sets one, and by the
// override over both), the time budget checked before each element on the continuous clock, and the number of
// elements visited.
struct AccessibilityRescueLimits {
    int depthLimit = 8;
    std::optional<int> depthOverride = std::nullopt;
    concurrency::Duration budget = std::chrono::milliseconds(40);
    int visitCap = 250;
};

// Looks inside a dead container (a window, web area or group the application reported as focused) for the field the
// user is typing into: the window's own focused element where the application's policy allows it, else a bounded
// breadth-first search that scores the editable elements it meets and takes the best one scoring 55 or more (a
// focused one scoring 100 or more at once). Applications without a rescue policy are not searched.
AccessibilityRescueOutcome rescueAtCapture(const FocusCaptureContext& context, const platform::AXElement& root,
                                           const std::optional<std::string>& bundle,
                                           const std::optional<std::string>& triggerRole,
                                           const std::optional<std::string>& triggerSubrole,
                                           AccessibilityRescueLimits limits = {});

// The rescue's outcome line, and the chosen candidate's line after a search that found one.
void logRescueOutcome(const FocusCaptureContext& context, const AccessibilityRescueOutcome& outcome,
                      const std::optional<std::string>& bundle);

// The points of a candidate's facts.
int rescueCandidateScore(const AccessibilityRescueCandidate& candidate);

} // namespace orvane
