#pragma once

#include "orvane/records/RecordJson.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvane {

// How much of the retained trace the report considered and kept.
struct DiagnosticCoverage {
    static constexpr std::int64_t kWindowHours = 168;

    std::int64_t windowHours = kWindowHours;
    std::int64_t scannedEventCount = 0;
    bool scanLimited = false; // an event was left out by a limit, a missing time stamp or a failed sanitization
    std::map<std::string, std::int64_t> eventCounts{}; // candidate events per event name
    std::optional<std::string> oldestRetainedAt{};
    std::optional<std::string> newestRetainedAt{};

    friend bool operator==(const DiagnosticCoverage&, const DiagnosticCoverage&) = default;
};

OrderedJson diagnosticCoverageJson(const DiagnosticCoverage& coverage);
// Throws RecordDecodeError for a missing or mistyped member.
DiagnosticCoverage diagnosticCoverageFromJson(const Json& value);

} // namespace orvane
