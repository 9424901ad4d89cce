/*
 * Compares a played scenario's result with its expectations and returns one readable line per
 * mismatch. `unmetExpectations` checks the run-wide expectations first (whether the run finished,
 * the field text, history, outcome and upload count). It then checks each dictation through the
 * three check helpers, and every helper skips an expectation that was left unset. Text is shown
 * quoted so that empty or whitespace-only values stay visible.
 */
#include "tools/orvane-desktop-sim/SimulationResult.h"

#include <nlohmann/json.hpp>

namespace orvane::desktopsim {

namespace {

// JSON encoding adds the quotes and escapes control characters, so empty text prints as "" and a
// newline prints as \n.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump();
}

} // namespace

namespace {

// The outer optional being empty means nothing is expected. An empty inner value means no entry is
// expected. When both sides are empty, or both transcripts are equal, nothing is added.
void checkHistory(const std::optional<std::optional<std::string>>& expectation,
                  const std::optional<HistoryRecord>& entry, const std::string& label,
                  std::vector<std::string>& unmet) {
    if (!expectation) {
        return;
    }
    const auto& expected = *expectation;
    if (!expected && entry) {
        unmet.push_back(label + ": expected no entry, got " + quoted(entry->transcript));
    } else if (expected && !entry) {
        unmet.push_back(label + ": expected " + quoted(*expected) + ", got no entry");
    } else if (expected && entry->transcript != *expected) {
        unmet.push_back(label + ": expected " + quoted(*expected) + ", got " + quoted(entry->transcript));
    }
}

void checkOutcome(const std::optional<Outcome>& expected, Outcome actual, const std::string& label,
                  std::vector<std::string>& unmet) {
    if (expected && *expected != actual) {
        unmet.push_back(label + ": expected " + std::string(outcomeName(*expected)) + ", got " +
                        std::string(outcomeName(actual)));
    }
}

void checkCount(const std::optional<std::int64_t>& expected, std::int64_t actual, const std::string& label,
                std::vector<std::string>& unmet) {
    if (expected && *expected != actual) {
        unmet.push_back(label + ": expected " + std::to_string(*expected) + ", got " + std::to_string(actual));
    }
}

} // namespace

std::vector<std::string> unmetExpectations(const DesktopScenario& scenario, const SimulationResult& result) {
    std::vector<std::string> unmet;
    // This line is added first, but the remaining checks still run, so a timed-out run lists
    // everything else it missed too.
    if (!result.finished) {
        unmet.push_back("the simulation ran out of real time before the dictation ended");
    }
    const auto& expectations = scenario.expectations();
    if (expectations.fieldText && *expectations.fieldText != result.fieldText) {
        unmet.push_back("field_text: expected " + quoted(*expectations.fieldText) + ", got " +
                        quoted(result.fieldText));
    }
    checkHistory(expectations.historyTranscript, result.history, "history", unmet);
    checkOutcome(expectations.outcome, result.outcome, "outcome", unmet);
    checkCount(expectations.uploads, result.uploads, "uploads", unmet);
    const auto& dictations = scenario.dictations();
    // The loop stops at the shorter of the two lists, so a dictation present only in the scenario
    // or only in the result is not compared.
    for (std::size_t index = 0; index < dictations.size() && index < result.dictations.size(); ++index) {
        const auto& expected = dictations[index].expectations;
        const auto& actual = result.dictations[index];
        // Numbering is one-based. For example, index 1 with the suffix "uploads" yields a line
        // such as "dictation 2 uploads: expected 1, got 0".
        const auto label = "dictation " + std::to_string(index + 1) + " ";
        checkOutcome(expected.outcome, actual.outcome, label + "outcome", unmet);
        checkHistory(expected.historyTranscript, actual.history, label + "history", unmet);
        checkCount(expected.uploads, actual.uploads, label + "uploads", unmet);
        checkCount(expected.landed, actual.landed, label + "landed", unmet);
    }
    return unmet;
}

} // namespace orvane::desktopsim
