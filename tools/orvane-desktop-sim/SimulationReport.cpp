#include "tools/orvane-desktop-sim/SimulationReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace orvane::desktopsim {

namespace {

std::string_view sourceName(TimelineEntry::Source source) {
    return source == TimelineEntry::Source::trace ? "trace" : "sim";
}

std::string quotedText(const std::string& text) {
    return nlohmann::json(text).dump();
}

std::string uploadSummary(const nlohmann::json& record) {
    std::ostringstream summary;
    summary << "upload " << record.value("bytes", 0) << " bytes " << record.value("mime", std::string("?"));
    if (const auto duration = record.find("duration_s"); duration != record.end() && duration->is_number()) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", duration->get<double>());
        summary << " " << seconds << " s";
    } else {
        summary << " (not decodable)";
    }
    summary << " via " << record.value("via", std::string("?"));
    return summary.str();
}

} // namespace

void annotateUploads(SimulationResult& result, const std::filesystem::path& uploadRecords) {
    std::ifstream file(uploadRecords, std::ios::binary);
    std::map<std::string, std::vector<nlohmann::json>> byRoute;
    for (std::string line; std::getline(file, line);) {
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_object() && record.contains("route") && record["route"].is_string()) {
            byRoute[record["route"].get<std::string>()].push_back(std::move(record));
        }
    }
    std::map<std::string, std::size_t> used;
    std::map<std::string, TimelineEntry*> lastRequest;
    for (auto& entry : result.timeline) {
        if (entry.source != TimelineEntry::Source::simulator || entry.event != "relay_request") {
            continue;
        }
        const auto space = entry.details.find(' ');
        const auto route = space == std::string::npos ? entry.details : entry.details.substr(space + 1);
        const auto records = byRoute.find(route);
        if (records == byRoute.end()) {
            continue;
        }
        auto& next = used[route];
        if (next < records->second.size()) {
            entry.details += ": " + uploadSummary(records->second[next++]);
            lastRequest[route] = &entry;
        }
    }
    // More uploads than the application's requests: the connection sent one again (libcurl repeats a request whose
    // reused connection closed before any answer).
    for (const auto& [route, entry] : lastRequest) {
        const auto& records = byRoute[route];
        for (auto next = used[route]; next < records.size(); ++next) {
            entry->details += "; resent by the connection: " + uploadSummary(records[next]);
        }
    }
}

std::string textReport(const SimulationResult& result, const std::vector<std::string>& unmet) {
    std::ostringstream out;
    out << "timeline (ms from the first press):\n";
    for (const auto& entry : result.timeline) {
        char at[32];
        std::snprintf(at, sizeof at, "%8lld", static_cast<long long>(entry.atMs));
        out << at << "  " << sourceName(entry.source) << (entry.source == TimelineEntry::Source::trace ? "  " : "    ")
            << entry.event;
        if (!entry.details.empty()) {
            out << "  " << entry.details;
        }
        out << '\n';
    }
    out << "\nfield: " << quotedText(result.fieldText) << '\n';
    if (result.history) {
        out << "history: " << quotedText(result.history->transcript) << " (" << result.history->id << ")\n";
    } else {
        out << "history: none\n";
    }
    out << "outcome: " << outcomeName(result.outcome);
    if (result.manualPasteReason) {
        out << " (" << *result.manualPasteReason << ")";
    }
    out << '\n';
    if (unmet.empty()) {
        out << "expectations: all hold\n";
    } else {
        for (const auto& line : unmet) {
            out << "expectation failed: " << line << '\n';
        }
    }
    return out.str();
}

std::string jsonReport(const SimulationResult& result, const std::vector<std::string>& unmet) {
    nlohmann::ordered_json timeline = nlohmann::ordered_json::array();
    for (const auto& entry : result.timeline) {
        timeline.push_back({{"at_ms", entry.atMs},
                            {"source", sourceName(entry.source)},
                            {"event", entry.event},
                            {"details", entry.details}});
    }
    nlohmann::ordered_json history = nullptr;
    if (result.history) {
        history = {{"id", result.history->id}, {"transcript", result.history->transcript}};
    }
    const nlohmann::ordered_json report{
        {"timeline", std::move(timeline)},
        {"field_text", result.fieldText},
        {"history", std::move(history)},
        {"outcome", outcomeName(result.outcome)},
        {"manual_paste_reason", result.manualPasteReason ? nlohmann::ordered_json(*result.manualPasteReason) : nullptr},
        {"unmet_expectations", unmet},
    };
    return report.dump(2) + "\n";
}

std::string eventSequence(const SimulationResult& result) {
    // Concurrent requests to the stand-in (telemetry posts beside the upload, one another) answer in the network's
    // order, which differs from run to run. So the exchanges are listed after the rest of the timeline, as what each
    // route saw: its requests and answers, sorted.
    std::string out;
    std::map<std::string, std::vector<std::string>> exchangesByRoute;
    for (const auto& entry : result.timeline) {
        const bool exchange = entry.source == TimelineEntry::Source::simulator &&
                              (entry.event.ends_with("_request") || entry.event.ends_with("_answer"));
        if (!exchange) {
            out += std::string(sourceName(entry.source)) + " " + entry.event + "\n";
            continue;
        }
        // "POST /v1/dictation/submit: upload ..." or "202 /v1/dictation/submit (error)": the word and the route.
        const auto space = entry.details.find(' ');
        auto route = space == std::string::npos ? entry.details : entry.details.substr(space + 1);
        route = route.substr(0, route.find_first_of(": ("));
        const auto word = space == std::string::npos ? std::string() : entry.details.substr(0, space);
        exchangesByRoute[route].push_back(entry.event + " " + word);
    }
    for (auto& [route, exchanges] : exchangesByRoute) {
        std::sort(exchanges.begin(), exchanges.end());
        for (const auto& exchange : exchanges) {
            out += "sim " + route + " " + exchange + "\n";
        }
    }
    return out;
}

} // namespace orvane::desktopsim
