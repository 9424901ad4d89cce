/*
 * Formats a `SafariColdProbeReport` as one log line of space-separated key=value pairs. When there
 * are candidates, the line ends with a bracketed list of at most eight, each written as
 * `#index:role:dDepth:fFocused:sSettable:mMain:path` with booleans spelled "true" or "false".
 */
#include "orvane/injection/rescues/SafariColdProbeReport.h"

#include <cstddef>

namespace orvane {
namespace {

// Candidates past this limit still count in `candidates=N` but are not listed.
constexpr std::size_t kProbeLogCandidateLimit = 8;

std::string_view probeBoolText(bool value) {
    return value ? "true" : "false";
}

// Example: index 0, role AXTextArea, depth 5, not focused, settable, under main, path
// "root>AXGroup>AXTextArea" gives "#0:AXTextArea:d5:ffalse:strue:mtrue:root>AXGroup>AXTextArea".
std::string probeCandidateText(std::size_t index, const SafariColdProbeCandidate& c) {
    std::string text = "#" + std::to_string(index) + ":" + c.role + ":d" + std::to_string(c.depth) + ":f";
    text += probeBoolText(c.focused);
    text += ":s";
    text += probeBoolText(c.settable);
    text += ":m";
    text += probeBoolText(c.underLandmarkMain);
    return text + ":" + c.path;
}

} // namespace

std::string SafariColdProbeReport::logLine() const {
    std::string line = "safari_cold_probe captured_role=" + capturedRole + " live_focused_role=" + liveFocusedRole;
    line += " live_match=";
    line += probeBoolText(liveFocusedMatchesCaptured);
    line += " eui=" + euiReadback + " manual_ax=" + manualAxReadback + " root_pid_ok=";
    line += probeBoolText(rootPidMatchesTarget);
    line += " visited=" + std::to_string(visited) + " depth=" + std::to_string(maxDepthReached) +
            " elapsed_ms=" + std::to_string(elapsedMs) + " term=" + termination +
            " candidates=" + std::to_string(candidates.size());
    // With no candidates, the line has no bracketed part at all.
    if (candidates.empty()) {
        return line;
    }
    line += " [";
    for (std::size_t i = 0; i < candidates.size() && i < kProbeLogCandidateLimit; ++i) {
        // Entries are separated by single spaces, with none before the first.
        line += (i == 0 ? "" : " ") + probeCandidateText(i, candidates[i]);
    }
    return line + "]";
}

} // namespace orvane
