/*
 * Converts a DiagnosticCrashSummary to and from its five-key JSON object. crashSummaryJson writes
 * what crashSummaryFromJson reads back, with the identifier as upper-case text and the time in
 * internet date-time form.
 */
#include "orvane/diagnostics/evidence/DiagnosticCrashSummary.h"

#include "orvane/diagnostics/trace/InternetDateTime.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// Null for an absent key or a non-string value; the pointer refers into `object`.
const std::string* crashSummaryText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

} // namespace

nlohmann::ordered_json crashSummaryJson(const DiagnosticCrashSummary& summary) {
    // ordered_json keeps insertion order, so the keys come out as incidentID, observedAt,
    // exception, signal, namespace.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["incidentID"] = summary.incidentID.upperString();
    object["observedAt"] = formatInternetDateTime(summary.observedAt);
    object["exception"] = summary.exception;
    object["signal"] = summary.signal;
    object["namespace"] = summary.namespaceLabel;
    return object;
}

std::optional<DiagnosticCrashSummary> crashSummaryFromJson(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto* incident = crashSummaryText(value, "incidentID");
    const auto* observed = crashSummaryText(value, "observedAt");
    const auto* exception = crashSummaryText(value, "exception");
    const auto* signal = crashSummaryText(value, "signal");
    const auto* namespaceLabel = crashSummaryText(value, "namespace");
    // The three labels are taken as written and are not checked against the crash vocabularies.
    if (!incident || !observed || !exception || !signal || !namespaceLabel) {
        return std::nullopt;
    }
    const auto identifier = platform::Uuid::parse(*incident);
    const auto observedAt = parseInternetDateTime(*observed);
    if (!identifier || !observedAt) {
        return std::nullopt;
    }
    // time_point_cast truncates the parsed time to WallInstant's tick.
    return DiagnosticCrashSummary{.incidentID = *identifier,
                                  .observedAt =
                                      std::chrono::time_point_cast<concurrency::WallInstant::duration>(*observedAt),
                                  .exception = *exception,
                                  .signal = *signal,
                                  .namespaceLabel = *namespaceLabel};
}

} // namespace orvane
