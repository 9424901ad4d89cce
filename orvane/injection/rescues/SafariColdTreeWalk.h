#pragma once

#include "concurrency/Clocks.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <string>
#include <vector>

namespace orvane {

// One text input a Safari cold walk met.
struct SafariColdWalkCandidate {
    platform::AXElement element;
    std::string role;
    std::string path;
    int depth = 0;
    bool focused = false;
    bool settable = false;
    bool underLandmarkMain = false;
};

struct SafariColdWalkResult {
    std::vector<SafariColdWalkCandidate> candidates;
    int visited = 0;
    int maxDepthReached = 0;
    // "drained", "maxNodes" or "deadline".
    std::string termination;
};

// The breadth-first walk of a cold Safari container shared by the cold probe and the substitute: at most 700
// elements and 14 levels, each element given a 0.05 s messaging timeout (set back to 1.0 s before the walk
// returns), stopped by `deadline` on the uptime clock tested before every read. Text inputs are listed with whether
// they lie inside the page's main landmark (a group whose subrole is "AXLandmarkMain"). Main thread.
SafariColdWalkResult walkSafariColdTree(const AXReadContext& context, const platform::AXElement& root,
                                        concurrency::UptimeInstant deadline);

inline constexpr float kSafariColdTimeoutSeconds = 0.05f;
inline constexpr auto kSafariColdBudget = std::chrono::milliseconds(150);

} // namespace orvane
