#pragma once

#include "orvane/diagnostics/evidence/DiagnosticCrashSummary.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// How complete a scan's list of crash summaries is.
enum class CrashScanStatus {
    found,       // at least one summary, and the scan was complete
    noneFound,   // no candidate report, and the scan was complete
    partial,     // a limit was reached or a candidate could not be summarised
    unavailable, // the folder cannot be scanned at all
};
// "found", "none_found", "partial", "unavailable".
std::string_view rawValue(CrashScanStatus status);

struct CrashScanResult {
    std::vector<DiagnosticCrashSummary> crashes; // newest report file first, at most 20
    CrashScanStatus status = CrashScanStatus::unavailable;

    friend bool operator==(const CrashScanResult&, const CrashScanResult&) = default;
};

// The fixed label vocabularies: exact, case-sensitive.
const std::set<std::string, std::less<>>& crashExceptionTypes();
const std::set<std::string, std::less<>>& crashSignals();
const std::set<std::string, std::less<>>& crashTerminationNamespaces();

// The value when it is a string of the vocabulary, else "unknown".
std::string crashLabel(const nlohmann::json* value, const std::set<std::string, std::less<>>& vocabulary);

// One crash report file (a JSON header line, then a JSON body) reduced to its summary, when it is a crash report of
// the application `bundleID` with a consistent incident identifier; `modifiedAt` becomes `observedAt`. Pure.
std::optional<DiagnosticCrashSummary> parseCrashReport(std::span<const std::uint8_t> report, std::string_view bundleID,
                                                       concurrency::WallInstant modifiedAt);

// The application's crash reports of the last seven days in `folder` (not descending, hidden entries skipped): files
// named "Tavrin-…ips" or "Orvane-…ips", regular and not links, modified between `now` minus 604,800 s and `now`. At
// most 512 entries are examined and the 20 newest candidates read, each of at most 2 MiB; two reports of one incident
// give one summary. Reads only; never throws.
CrashScanResult scanCrashReports(const std::filesystem::path& folder, std::string_view bundleID,
                                 concurrency::WallInstant now);

} // namespace orvane
