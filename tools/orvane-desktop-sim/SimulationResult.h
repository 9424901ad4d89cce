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
    // False when the simulation ran out of real time before the dictation ended.
    bool finished = true;
};

// Every expectation of the scenario that the result does not meet, one readable line each.
std::vector<std::string> unmetExpectations(const ScenarioExpectations& expectations, const SimulationResult& result);

} // namespace orvane::desktopsim
