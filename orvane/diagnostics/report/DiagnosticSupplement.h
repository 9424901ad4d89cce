#pragma once

#include "orvane/diagnostics/evidence/DiagnosticCrashSummary.h"
#include "orvane/diagnostics/evidence/DiagnosticObservation.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The runtime evidence a technical report carries: recent observations, crash summaries and how complete both are.
struct DiagnosticSupplement {
    std::vector<DiagnosticObservation> observations{}; // the last 7 days, oldest first, at most 4,096
    std::vector<DiagnosticCrashSummary> crashes{};
    std::string crashScan{};         // the crash scan's status word
    bool observationLimited = false; // older observations may be missing

    friend bool operator==(const DiagnosticSupplement&, const DiagnosticSupplement&) = default;
};

// All four keys, always.
nlohmann::ordered_json supplementJson(const DiagnosticSupplement& supplement);
// All four keys required with their types.
std::optional<DiagnosticSupplement> supplementFromJson(const nlohmann::json& value);

} // namespace orvane
