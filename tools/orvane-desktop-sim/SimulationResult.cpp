#include "tools/orvane-desktop-sim/SimulationResult.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvane::desktopsim {

namespace {

std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump();
}

} // namespace

namespace {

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

// What a long run must never show, however its dictations ended: a transcript typed twice, or typed and offered for
// a manual paste too, or offered twice, or kept but given to the user neither way; a file left behind beyond the
// history's entries and their audio.
void checkSoak(const SimulationResult& result, std::vector<std::string>& unmet) {
    const auto& soak = *result.soak;
    const auto count = [&](auto&& predicate) { return std::ranges::count_if(result.dictations, predicate); };
    const std::pair<std::string_view, std::int64_t> never[] = {
        {"dictations landed more than once", count([](const auto& d) { return d.landed > 1; })},
        {"dictations landed and offered for a manual paste",
         count([](const auto& d) { return d.landed > 0 && d.manualPasteOffers > 0; })},
        {"dictations offered for a manual paste more than once",
         count([](const auto& d) { return d.manualPasteOffers > 1; })},
        {"transcripts found more than once in the fields", soak.transcriptsInFieldsTwice},
        {"dictations kept in history but neither landed nor offered", soak.lost},
    };
    for (const auto& [what, found] : never) {
        if (found != 0) {
            unmet.push_back("soak: " + std::string(what) + ": " + std::to_string(found));
        }
    }
    if (soak.probes.empty()) {
        return;
    }
    const auto& last = soak.probes.back();
    if (last.strayHistoryFiles != 0) {
        unmet.push_back("soak: history files of no entry: " + std::to_string(last.strayHistoryFiles));
    }
    // Files other than the history's come with the first dictations (the delivery's and the diagnostics' own) and
    // then stay.
    const auto settled = std::ranges::find_if(soak.probes, [](const SoakProbe& probe) { return probe.dictations > 0; });
    if (settled != soak.probes.end() && last.otherFiles > settled->otherFiles) {
        unmet.push_back("soak: files beside the history's: " + std::to_string(settled->otherFiles) + " after " +
                        std::to_string(settled->dictations) + " dictations, " + std::to_string(last.otherFiles) +
                        " at the end");
    }
}

} // namespace

std::vector<std::string> unmetExpectations(const DesktopScenario& scenario, const SimulationResult& result) {
    std::vector<std::string> unmet;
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
    for (std::size_t index = 0; index < dictations.size() && index < result.dictations.size(); ++index) {
        const auto& expected = dictations[index].expectations;
        const auto& actual = result.dictations[index];
        const auto label = "dictation " + std::to_string(index + 1) + " ";
        checkOutcome(expected.outcome, actual.outcome, label + "outcome", unmet);
        checkHistory(expected.historyTranscript, actual.history, label + "history", unmet);
        checkCount(expected.uploads, actual.uploads, label + "uploads", unmet);
        checkCount(expected.landed, actual.landed, label + "landed", unmet);
    }
    if (result.soak) {
        checkSoak(result, unmet);
    }
    return unmet;
}

} // namespace orvane::desktopsim
