#pragma once

#include "tools/orvane-desktop-sim/DesktopScenario.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::desktopsim {

// One line of the timeline: an event of the session's trace, or a marker of the simulator (the hotkey, a change of
// the desktop, an exchange with the stand-in, a change of the session's published progress).
struct TimelineEntry {
    enum class Source { trace, simulator };
    std::int64_t atMs = 0; // from the first press
    Source source = Source::trace;
    std::string event;
    std::string details;
};

struct HistoryRecord {
    std::string id;
    std::string transcript;
};

// What one dictation of the scenario ended in.
struct DictationResult {
    std::int64_t pressAtMs = 0; // from the first press
    // The session its press started, as the trace names it; none when the press started none.
    std::optional<std::string> sessionID;
    // Its delivery's outcome, else the last terminal phase the session published while it was the newest dictation.
    Outcome outcome = Outcome::none;
    std::optional<std::string> manualPasteReason;
    // How often its text was typed into a field (read back or not), and how often it was left for a manual paste.
    std::int64_t landed = 0;
    std::int64_t manualPasteOffers = 0;
    // The history entry its session made.
    std::optional<HistoryRecord> history;
    // The uploads that carried its audio, as the stand-in recorded them.
    std::int64_t uploads = 0;
};

// What a played scenario left behind, as the application published it.
struct SimulationResult {
    std::vector<TimelineEntry> timeline;
    // The final text of the field that had the focus when the scenario started.
    std::string fieldText;
    // The newest entry of the account's history, if any.
    std::optional<HistoryRecord> history;
    Outcome outcome = Outcome::none;
    // The session's manual-paste reason, when the outcome is a manual paste.
    std::optional<std::string> manualPasteReason;
    // Each dictation in the order it was played; the outcome above is the last one's.
    std::vector<DictationResult> dictations;
    // Every upload the stand-in recorded.
    std::int64_t uploads = 0;
    // False when the simulation ran out of real time before the dictation ended.
    bool finished = true;
};

// Every expectation of the scenario (the run's and each dictation's) that the result does not meet, one readable line
// each.
std::vector<std::string> unmetExpectations(const DesktopScenario& scenario, const SimulationResult& result);

} // namespace orvane::desktopsim
