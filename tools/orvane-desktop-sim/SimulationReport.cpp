#include "tools/orvane-desktop-sim/SimulationReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace orvane::desktopsim {

namespace {

// Any source other than trace, which is the simulator's own marks and exchanges, prints as "sim".
std::string_view sourceName(TimelineEntry::Source source) {
    return source == TimelineEntry::Source::trace ? "trace" : "sim";
}

// A JSON string dump quotes and escapes the text, so a transcript holding quotes or a newline
// stays on one report line: a, newline, b prints as "a\nb" with the quotes.
std::string quotedText(const std::string& text) {
    return nlohmann::json(text).dump();
}

// Missing keys fall back to 0 bytes and "?". The duration shows only when it is a number, with two
// decimals. For example, {"bytes":4096,"mime":"audio/aac","duration_s":1.234,"via":"x"} gives
// "upload 4096 bytes audio/aac 1.23 s via x", and a missing or non-numeric duration gives "(not
// decodable)" in its place.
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

// The cast to unsigned char keeps std::toupper defined for bytes above 127. Request IDs and
// session IDs both pass through here, so they match whatever their case.
std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// How many dictations ended in each outcome, in the outcomes' own order; and those whose text landed more than once or
// both landed and was left for a manual paste: what a long run must never show.
struct OutcomeTally {
    std::map<Outcome, std::int64_t> byOutcome;
    // Counts dictations, not extra landings: one that landed three times adds 1.
    std::int64_t landedTwice = 0;
    std::int64_t landedAndOffered = 0;
};

// Every dictation counts once in byOutcome. The two fault counters only grow, so an empty result
// gives an empty map and zeros.
OutcomeTally tally(const SimulationResult& result) {
    OutcomeTally counted;
    for (const auto& dictation : result.dictations) {
        ++counted.byOutcome[dictation.outcome];
        counted.landedTwice += dictation.landed > 1 ? 1 : 0;
        counted.landedAndOffered += dictation.landed > 0 && dictation.manualPasteOffers > 0 ? 1 : 0;
    }
    return counted;
}

// The index is zero-based but prints from 1. The error message is added only for the error
// outcome, even if another outcome carries one. An example line reads "#1 at 120 ms: <outcome>,
// landed 1, manual paste 0, uploads 1, history "text"".
std::string dictationLine(std::size_t index, const DictationResult& dictation) {
    std::ostringstream line;
    line << "#" << index + 1 << " at " << dictation.pressAtMs << " ms: " << outcomeName(dictation.outcome);
    if (dictation.manualPasteReason) {
        line << " (" << *dictation.manualPasteReason << ")";
    }
    if (dictation.outcome == Outcome::error && dictation.errorMessage) {
        line << " (" << *dictation.errorMessage << ")";
    }
    line << ", landed " << dictation.landed << ", manual paste " << dictation.manualPasteOffers << ", uploads "
         << dictation.uploads << ", history "
         << (dictation.history ? quotedText(dictation.history->transcript) : std::string("none"));
    return line.str();
}

// A soak's dictations by what it drew them as, and what each kind ended in.
std::map<std::string, std::map<Outcome, std::int64_t>> outcomesByKind(const SimulationResult& result) {
    std::map<std::string, std::map<Outcome, std::int64_t>> byKind;
    for (const auto& dictation : result.dictations) {
        ++byKind[dictation.kind][dictation.outcome];
    }
    return byKind;
}

// Dereferences result.soak, so callers reach it only when the result is a soak's. Each kind's
// total is the sum of its outcome counts.
std::string soakReport(const SimulationResult& result) {
    const auto& soak = *result.soak;
    std::ostringstream out;
    out << "soak: " << result.dictations.size() << " dictations\n";
    for (const auto& [kind, outcomes] : outcomesByKind(result)) {
        std::int64_t total = 0;
        std::ostringstream ended;
        for (const auto& [outcome, count] : outcomes) {
            total += count;
            ended << " " << outcomeName(outcome) << " " << count;
        }
        char label[48];
        // The kind is left-justified in 22 columns and the total right-justified in 5. snprintf
        // cuts anything beyond the 48-byte buffer rather than overflowing it.
        std::snprintf(label, sizeof label, "  %-22s %5lld:", kind.c_str(), static_cast<long long>(total));
        out << label << ended.str() << '\n';
    }
    // The header's column titles are spaced to sit over the widths of the format string below, so
    // a change to one needs the same change to the other.
    out << "probes (after N dictations):\n"
        << "      N  elapsed ms  RSS KiB  anon KiB  heap KiB  held KiB  fds  threads  pending  trace ring  entries  "
           "history files  trace "
           "archive (bytes)  other files (bytes)  stray\n";
    for (const auto& probe : soak.probes) {
        char line[320];
        // The file and byte counts of the trace archive and of other files print as "count
        // (bytes)" pairs. The 320-byte buffer truncates a line whose numbers grow beyond their
        // widths.
        std::snprintf(line, sizeof line,
                      "  %5lld  %10lld  %7lld  %8lld  %8lld  %8lld  %3lld  %7lld  %7lld  %10lld  %7lld  %13lld  %5lld "
                      "(%9lld)  %5lld (%9lld)  "
                      "%5lld\n",
                      static_cast<long long>(probe.dictations), static_cast<long long>(probe.elapsedMs),
                      static_cast<long long>(probe.residentKiB), static_cast<long long>(probe.residentAnonymousKiB),
                      static_cast<long long>(probe.heapInUseKiB), static_cast<long long>(probe.heapHeldKiB),
                      static_cast<long long>(probe.descriptors), static_cast<long long>(probe.threads),
                      static_cast<long long>(probe.pendingTasks), static_cast<long long>(probe.traceRingEvents),
                      static_cast<long long>(probe.historyEntries), static_cast<long long>(probe.historyFiles),
                      static_cast<long long>(probe.traceArchiveFiles), static_cast<long long>(probe.traceArchiveBytes),
                      static_cast<long long>(probe.otherFiles), static_cast<long long>(probe.otherBytes),
                      static_cast<long long>(probe.strayHistoryFiles));
        out << line;
    }
    out << "transcripts in the fields: " << soak.transcriptsInFields << ", more than once "
        << soak.transcriptsInFieldsTwice << "; kept in history but neither landed nor offered " << soak.lost
        << "; kept in history after an error " << soak.keptAfterError << "; dictations off their planned requests "
        << soak.offPlan << '\n';
    // undeliveredByKind is summed only to choose the ending: " none" when the map is empty or
    // every count is zero.
    out << "not delivered though the kind should be:";
    std::int64_t undelivered = 0;
    for (const auto& [kind, count] : soak.undeliveredByKind) {
        out << " " << kind << " " << count;
        undelivered += count;
    }
    out << (undelivered == 0 ? " none\n" : "\n");
    return out.str();
}

// Carries the same figures as soakReport. ordered_json keeps the keys in insertion order, so the
// output reads in the order written here.
nlohmann::ordered_json soakJson(const SimulationResult& result) {
    const auto& soak = *result.soak;
    nlohmann::ordered_json probes = nlohmann::ordered_json::array();
    for (const auto& probe : soak.probes) {
        probes.push_back({{"dictations", probe.dictations},
                          {"elapsed_ms", probe.elapsedMs},
                          {"resident_kib", probe.residentKiB},
                          {"resident_anonymous_kib", probe.residentAnonymousKiB},
                          {"heap_in_use_kib", probe.heapInUseKiB},
                          {"heap_held_kib", probe.heapHeldKiB},
                          {"descriptors", probe.descriptors},
                          {"threads", probe.threads},
                          {"pending_tasks", probe.pendingTasks},
                          {"trace_ring_events", probe.traceRingEvents},
                          {"history_entries", probe.historyEntries},
                          {"history_files", probe.historyFiles},
                          {"trace_archive_files", probe.traceArchiveFiles},
                          {"trace_archive_bytes", probe.traceArchiveBytes},
                          {"other_files", probe.otherFiles},
                          {"other_bytes", probe.otherBytes},
                          {"stray_history_files", probe.strayHistoryFiles}});
    }
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    for (const auto& [kind, outcomes] : outcomesByKind(result)) {
        // Each kind gets an object even before its first outcome, keyed by outcome name in
        // Outcome's order.
        auto& ended = kinds[kind] = nlohmann::ordered_json::object();
        for (const auto& [outcome, count] : outcomes) {
            ended[std::string(outcomeName(outcome))] = count;
        }
    }
    return {{"kinds", std::move(kinds)},
            {"probes", std::move(probes)},
            {"transcripts_in_fields", soak.transcriptsInFields},
            {"transcripts_in_fields_more_than_once", soak.transcriptsInFieldsTwice},
            {"kept_but_neither_landed_nor_offered", soak.lost},
            {"kept_after_an_error", soak.keptAfterError},
            {"dictations_off_their_planned_requests", soak.offPlan},
            {"undelivered_by_kind", soak.undeliveredByKind}};
}

} // namespace

// A missing or unreadable file leaves the result untouched, since getline fails at once. With
// exceptions off, a line that fails to parse yields a discarded value and, like any non-object, is
// skipped. Every object counts towards result.uploads. Records are grouped by route in file order,
// and records without a string route go under "".
void annotateUploads(SimulationResult& result, const std::filesystem::path& uploadRecords) {
    std::ifstream file(uploadRecords, std::ios::binary);
    std::map<std::string, std::vector<nlohmann::json>> byRoute;
    for (std::string line; std::getline(file, line);) {
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object()) {
            continue;
        }
        ++result.uploads;
        const auto route = record.find("route");
        byRoute[route != record.end() && route->is_string() ? route->get<std::string>() : ""].push_back(
            std::move(record));
    }
    // An upload belongs to the dictation whose session it names; else (an undo's transcription names one of its
    // own) to the newest dictation pressed before the request went out.
    const auto countFor = [&](const nlohmann::json& record, std::int64_t atMs) {
        const auto id = record.find("request_id");
        const auto requestID = id != record.end() && id->is_string() ? upperCase(id->get<std::string>()) : "";
        DictationResult* owner = nullptr;
        for (auto& dictation : result.dictations) {
            if (dictation.sessionID && upperCase(*dictation.sessionID) == requestID) {
                owner = &dictation;
                break;
            }
            if (dictation.pressAtMs <= atMs) {
                owner = &dictation;
            }
        }
        if (owner != nullptr) {
            ++owner->uploads;
        }
    };
    // A soak keeps no timeline: its uploads go by the session they name alone (an undo's to none).
    if (result.soak) {
        for (const auto& [route, records] : byRoute) {
            for (const auto& record : records) {
                const auto id = record.find("request_id");
                const auto requestID = id != record.end() && id->is_string() ? upperCase(id->get<std::string>()) : "";
                for (auto& dictation : result.dictations) {
                    if (dictation.sessionID && upperCase(*dictation.sessionID) == requestID) {
                        ++dictation.uploads;
                        break;
                    }
                }
            }
        }
        return;
    }
    // The k-th relay_request of a route in timeline order takes the k-th record of that route in
    // file order. For example, details "POST /v1/dictation/submit" give the route
    // "/v1/dictation/submit", and details with no space are taken whole as the route.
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
        // Requests beyond the recorded uploads stay unannotated, and a route with no records is
        // skipped.
        if (next < records->second.size()) {
            countFor(records->second[next], entry.atMs);
            entry.details += ": " + uploadSummary(records->second[next++]);
            // Remembers the last annotated request per route so leftover records can be hung on
            // it.
            lastRequest[route] = &entry;
        }
    }
    // More uploads than the application's requests: the connection sent one again (the HTTP client repeats a request
    // whose reused connection closed before any answer, when it is idempotent or none of it had been written).
    for (const auto& [route, entry] : lastRequest) {
        const auto& records = byRoute[route];
        for (auto next = used[route]; next < records.size(); ++next) {
            countFor(records[next], entry->atMs);
            entry->details += "; resent by the connection: " + uploadSummary(records[next]);
        }
    }
}

// Prints, in order: the timeline, the field text, the history entry, the overall outcome, uploads,
// dictations, the outcome tally and the expectations.
std::string textReport(const SimulationResult& result, const std::vector<std::string>& unmet) {
    std::ostringstream out;
    out << "timeline (ms from the first press):\n";
    for (const auto& entry : result.timeline) {
        char at[32];
        // Times are right-aligned in 8 columns. The padding after the source makes "trace" plus
        // two spaces and "sim" plus four both seven wide, so events line up.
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
    out << "uploads: " << result.uploads << '\n';
    out << "dictations: " << result.dictations.size() << '\n';
    // A soak can hold a thousand dictations, so only anomalous ones are listed. These are: landed
    // more than once, offered more than once, both landed and offered, kept in history but neither
    // landed nor offered, or a planned submit count that differs from the actual one.
    if (result.soak) {
        // Line by line only those a soak's expectations would name.
        for (std::size_t index = 0; index < result.dictations.size(); ++index) {
            const auto& dictation = result.dictations[index];
            if (dictation.landed > 1 || dictation.manualPasteOffers > 1 ||
                (dictation.landed > 0 && dictation.manualPasteOffers > 0) ||
                (dictation.history && dictation.landed == 0 && dictation.manualPasteOffers == 0) ||
                (dictation.plannedSubmitRequests && *dictation.plannedSubmitRequests != dictation.submitRequests)) {
                out << "  " << dictationLine(index, dictation) << ", submit requests " << dictation.submitRequests
                    << " of " << dictation.plannedSubmitRequests.value_or(0) << " [" << dictation.kind << "]\n";
            }
        }
        out << soakReport(result);
    } else {
        for (std::size_t index = 0; index < result.dictations.size(); ++index) {
            out << "  " << dictationLine(index, result.dictations[index]) << '\n';
        }
    }
    // Printed for both kinds of run, after the per-dictation lines or the soak report.
    const auto counted = tally(result);
    out << "outcomes:";
    for (const auto& [outcome, count] : counted.byOutcome) {
        out << " " << outcomeName(outcome) << " " << count;
    }
    out << "; landed more than once " << counted.landedTwice << ", landed and left for manual paste "
        << counted.landedAndOffered << '\n';
    // With no unmet expectations a single line says they all hold; otherwise each failure gets its
    // own line.
    if (unmet.empty()) {
        out << "expectations: all hold\n";
    } else {
        for (const auto& line : unmet) {
            out << "expectation failed: " << line << '\n';
        }
    }
    return out.str();
}

// Absent optionals become JSON null rather than missing keys, so every dictation object has the
// same keys. The output is indented by 2 and ends with a newline.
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
    nlohmann::ordered_json dictations = nlohmann::ordered_json::array();
    for (const auto& dictation : result.dictations) {
        dictations.push_back(
            {{"press_at_ms", dictation.pressAtMs},
             {"session_id", dictation.sessionID ? nlohmann::ordered_json(*dictation.sessionID) : nullptr},
             {"outcome", outcomeName(dictation.outcome)},
             {"manual_paste_reason",
              dictation.manualPasteReason ? nlohmann::ordered_json(*dictation.manualPasteReason) : nullptr},
             {"landed", dictation.landed},
             {"manual_paste_offers", dictation.manualPasteOffers},
             {"uploads", dictation.uploads},
             {"history", dictation.history ? nlohmann::ordered_json(dictation.history->transcript) : nullptr},
             {"error_message", dictation.errorMessage ? nlohmann::ordered_json(*dictation.errorMessage) : nullptr},
             {"submit_requests", dictation.submitRequests},
             {"kind", dictation.kind}});
    }
    const auto counted = tally(result);
    nlohmann::ordered_json outcomes = nlohmann::ordered_json::object();
    for (const auto& [outcome, count] : counted.byOutcome) {
        outcomes[std::string(outcomeName(outcome))] = count;
    }
    // "soak" is null for a run that is not a soak, and "unmet_expectations" is an empty array when
    // all hold.
    const nlohmann::ordered_json report{
        {"timeline", std::move(timeline)},
        {"field_text", result.fieldText},
        {"history", std::move(history)},
        {"outcome", outcomeName(result.outcome)},
        {"manual_paste_reason", result.manualPasteReason ? nlohmann::ordered_json(*result.manualPasteReason) : nullptr},
        {"uploads", result.uploads},
        {"dictations", std::move(dictations)},
        {"tally",
         {{"outcomes", std::move(outcomes)},
          {"landed_more_than_once", counted.landedTwice},
          {"landed_and_left_for_manual_paste", counted.landedAndOffered}}},
        {"soak", result.soak ? soakJson(result) : nullptr},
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
        // Exchanges are recognised only by the simulator's events ending in _request or _answer.
        // Every other entry keeps its timeline place with its time and details dropped.
        const bool exchange = entry.source == TimelineEntry::Source::simulator &&
                              (entry.event.ends_with("_request") || entry.event.ends_with("_answer"));
        if (!exchange) {
            out += std::string(sourceName(entry.source)) + " " + entry.event + "\n";
            continue;
        }
        // "POST /v1/dictation/submit: upload ..." or "202 /v1/dictation/submit (error)": the word and the route.
        const auto space = entry.details.find(' ');
        auto route = space == std::string::npos ? entry.details : entry.details.substr(space + 1);
        // The route ends at the first ':', space or '('. For example, "202 /v1/dictation/submit
        // (error)" gives word "202" and route "/v1/dictation/submit", listed as "relay_answer 202"
        // if the event is named so.
        route = route.substr(0, route.find_first_of(": ("));
        const auto word = space == std::string::npos ? std::string() : entry.details.substr(0, space);
        exchangesByRoute[route].push_back(entry.event + " " + word);
    }
    for (auto& [route, exchanges] : exchangesByRoute) {
        // Sorting inside each route removes the network's ordering. Routes follow in map order,
        // after all the other entries.
        std::sort(exchanges.begin(), exchanges.end());
        for (const auto& exchange : exchanges) {
            out += "sim " + route + " " + exchange + "\n";
        }
    }
    return out;
}

} // namespace orvane::desktopsim
