/*
 * Encodes a DiagnosticSupplement as a JSON object with its four keys and decodes one back, all or
 * nothing. A missing key, a wrong type, or an observation list or crash summary that will not
 * decode yields none rather than a partial supplement.
 */
#include "orvane/diagnostics/report/DiagnosticSupplement.h"

#include <nlohmann/json.hpp>

namespace orvane {

nlohmann::ordered_json supplementJson(const DiagnosticSupplement& supplement) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["observations"] = observationsJson(supplement.observations);
    nlohmann::ordered_json crashes = nlohmann::ordered_json::array();
    for (const auto& crash : supplement.crashes) {
        crashes.push_back(crashSummaryJson(crash));
    }
    object["crashes"] = std::move(crashes);
    object["crashScan"] = supplement.crashScan;
    object["observationLimited"] = supplement.observationLimited;
    return object;
}

std::optional<DiagnosticSupplement> supplementFromJson(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto observations = value.find("observations");
    const auto crashes = value.find("crashes");
    const auto crashScan = value.find("crashScan");
    const auto limited = value.find("observationLimited");
    // Only the container and scalar types are checked here; the shape of the observations is left
    // to observationsFromJson.
    if (observations == value.end() || crashes == value.end() || !crashes->is_array() || crashScan == value.end() ||
        !crashScan->is_string() || limited == value.end() || !limited->is_boolean()) {
        return std::nullopt;
    }
    auto decodedObservations = observationsFromJson(*observations);
    if (!decodedObservations) {
        return std::nullopt;
    }
    DiagnosticSupplement supplement;
    supplement.observations = std::move(*decodedObservations);
    // A single crash that will not decode discards the whole supplement, not just that crash.
    for (const auto& crash : *crashes) {
        auto summary = crashSummaryFromJson(crash);
        if (!summary) {
            return std::nullopt;
        }
        supplement.crashes.push_back(std::move(*summary));
    }
    // Both types were checked above, so these reads meet the types they expect.
    supplement.crashScan = crashScan->get<std::string>();
    supplement.observationLimited = limited->get<bool>();
    return supplement;
}

} // namespace orvane
