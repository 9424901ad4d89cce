#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// One text input the Safari cold probe met in its walk.
struct SafariColdProbeCandidate {
    std::string role;
    // Roles from the walk's root ("root") down to and including this element, joined by ">".
    std::string path;
    int depth = 0;
    bool focused = false;
    bool settable = false;
    // The element or an ancestor on the walk is the page's main landmark.
    bool underLandmarkMain = false;

    friend bool operator==(const SafariColdProbeCandidate&, const SafariColdProbeCandidate&) = default;
};

// What the Safari cold probe measured about a cold focus (a bare container captured instead of the page's field).
// It is logged and dropped.
struct SafariColdProbeReport {
    // "nil" when the capture has no role.
    std::string capturedRole = "nil";
    // "nil" when there is none, it is unreadable or the deadline passed; "n/a" when the walk was skipped.
    std::string liveFocusedRole = "n/a";
    bool liveFocusedMatchesCaptured = false;
    // "true", "false", "nil" (unreadable or deadline) or "n/a" (skipped).
    std::string euiReadback = "n/a";
    std::string manualAxReadback = "n/a";
    bool rootPidMatchesTarget = false;
    std::vector<SafariColdProbeCandidate> candidates;
    int visited = 0;
    int maxDepthReached = 0;
    std::int64_t elapsedMs = 0;
    // "drained", "maxNodes", "deadline", "skipped_pid_self", "skipped_pid_mismatch" or "skipped_timeout".
    std::string termination;

    // "safari_cold_probe captured_role=… candidates=N [#0:… #7:…]", at most eight candidates listed.
    std::string logLine() const;

    friend bool operator==(const SafariColdProbeReport&, const SafariColdProbeReport&) = default;
};

} // namespace orvane
