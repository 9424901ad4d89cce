#pragma once

#include "tools/orvane-desktop-sim/SimulationResult.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::desktopsim {

// Adds what the stand-in recorded of each upload (bytes, MIME type, decoded duration) to the request lines of the
// timeline that carried it, matched in order by route, and counts the uploads: all of them, and each dictation's (those
// carrying its session's request identifier).
void annotateUploads(SimulationResult& result, const std::filesystem::path& uploadRecords);

// The report as text: the timeline, then the field's text, the history entry, the outcome, the uploads, each
// dictation's ending with the outcomes counted over all of them, and each unmet expectation.
std::string textReport(const SimulationResult& result, const std::vector<std::string>& unmet);
// The same as one JSON document.
std::string jsonReport(const SimulationResult& result, const std::vector<std::string>& unmet);
// Only the timeline's sources and event names, one per line, then the exchanges with the stand-in by route (sorted:
// concurrent requests answer in the network's order): what two runs of one scenario must share.
std::string eventSequence(const SimulationResult& result);

} // namespace orvane::desktopsim
