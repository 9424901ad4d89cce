#pragma once

#include "concurrency/Clocks.h"
#include "platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace orvane {

// One of the application's own crash reports reduced to what may leave the machine: its incident identifier, when its
// file was last modified, and three labels from fixed vocabularies ("unknown" for anything else).
struct DiagnosticCrashSummary {
    platform::Uuid incidentID{};
    concurrency::WallInstant observedAt{};
    std::string exception{};
    std::string signal{};
    std::string namespaceLabel{}; // "namespace" in the document

    friend bool operator==(const DiagnosticCrashSummary&, const DiagnosticCrashSummary&) = default;
};

// All five keys: "incidentID" in upper case, "observedAt" as internet date-time, the three labels as strings.
nlohmann::ordered_json crashSummaryJson(const DiagnosticCrashSummary& summary);
// All five keys required with their types; other keys ignored. None otherwise.
std::optional<DiagnosticCrashSummary> crashSummaryFromJson(const nlohmann::json& value);

} // namespace orvane
