#include "tools/orvane-desktop-sim/SimulationResult.h"

#include <nlohmann/json.hpp>

namespace orvane::desktopsim {

namespace {

std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump();
}

} // namespace

std::vector<std::string> unmetExpectations(const ScenarioExpectations& expectations, const SimulationResult& result) {
    std::vector<std::string> unmet;
    if (!result.finished) {
        unmet.push_back("the simulation ran out of real time before the dictation ended");
    }
    if (expectations.fieldText && *expectations.fieldText != result.fieldText) {
        unmet.push_back("field_text: expected " + quoted(*expectations.fieldText) + ", got " +
                        quoted(result.fieldText));
    }
    if (expectations.historyTranscript) {
        const auto& expected = *expectations.historyTranscript;
        if (!expected && result.history) {
            unmet.push_back("history: expected no entry, got " + quoted(result.history->transcript));
        } else if (expected && !result.history) {
            unmet.push_back("history: expected " + quoted(*expected) + ", got no entry");
        } else if (expected && result.history->transcript != *expected) {
            unmet.push_back("history: expected " + quoted(*expected) + ", got " + quoted(result.history->transcript));
        }
    }
    if (expectations.outcome && *expectations.outcome != result.outcome) {
        unmet.push_back("outcome: expected " + std::string(outcomeName(*expectations.outcome)) + ", got " +
                        std::string(outcomeName(result.outcome)));
    }
    return unmet;
}

} // namespace orvane::desktopsim
