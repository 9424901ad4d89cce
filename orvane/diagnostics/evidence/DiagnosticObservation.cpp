/*
 * Converts DiagnosticObservation values, one at a time or as arrays, to and from JSON. The kind is
 * stored as its raw name from a single table used in both directions, the time as internet
 * date-time text and the launch identifier as upper-case text. Decoding refuses any member it
 * cannot map back.
 */
#include "orvane/diagnostics/evidence/DiagnosticObservation.h"

#include "orvane/diagnostics/trace/InternetDateTime.h"
#include "orvane/records/RawValueTable.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace orvane {
namespace {

using Kind = DiagnosticObservation::Kind;

// One row per Kind enumerator; rawValue and diagnosticObservationKindFromRaw both read this table,
// so a new kind needs a row here to encode and decode.
constexpr std::array<rawvalues::Row<Kind>, 11> kObservationKinds = {{
    {Kind::started, "started"},
    {Kind::sleep, "sleep"},
    {Kind::wake, "wake"},
    {Kind::active, "active"},
    {Kind::inactive, "inactive"},
    {Kind::mainUnresponsive, "mainUnresponsive"},
    {Kind::mainRecovered, "mainRecovered"},
    {Kind::accessibilityGranted, "accessibilityGranted"},
    {Kind::accessibilityRevoked, "accessibilityRevoked"},
    {Kind::secureInputOn, "secureInputOn"},
    {Kind::secureInputOff, "secureInputOff"},
}};

// Null for an absent key or a non-string; the pointer refers into `object`.
const std::string* observationText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

} // namespace

std::string_view rawValue(DiagnosticObservation::Kind kind) {
    return rawvalues::rawOf(kObservationKinds, kind);
}

std::optional<DiagnosticObservation::Kind> diagnosticObservationKindFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kObservationKinds, raw);
}

nlohmann::ordered_json observationJson(const DiagnosticObservation& observation) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["kind"] = std::string(rawValue(observation.kind));
    object["at"] = formatInternetDateTime(observation.at);
    object["launchID"] = observation.launchID.upperString();
    // An absent duration leaves the key out rather than writing null.
    if (observation.durationMS) {
        object["durationMS"] = *observation.durationMS;
    }
    return object;
}

std::optional<DiagnosticObservation> observationFromJson(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto* kindText = observationText(value, "kind");
    const auto* atText = observationText(value, "at");
    const auto* launchText = observationText(value, "launchID");
    if (!kindText || !atText || !launchText) {
        return std::nullopt;
    }
    const auto kind = diagnosticObservationKindFromRaw(*kindText);
    const auto at = parseInternetDateTime(*atText);
    const auto launchID = platform::Uuid::parse(*launchText);
    if (!kind || !at || !launchID) {
        return std::nullopt;
    }
    // Members other than these four are ignored.
    DiagnosticObservation observation{.kind = *kind,
                                      .at = std::chrono::time_point_cast<concurrency::WallInstant::duration>(*at),
                                      .launchID = *launchID,
                                      .durationMS = std::nullopt};
    // is_number_integer holds for signed and unsigned JSON integers alike, and only unsigned
    // values above the int64 maximum are refused. So 9223372036854775808 fails while -5 and 0
    // pass, and 1.5 or "5" fail as non-integers.
    if (const auto found = value.find("durationMS"); found != value.end() && !found->is_null()) {
        if (!found->is_number_integer() ||
            (found->is_number_unsigned() &&
             found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            return std::nullopt;
        }
        observation.durationMS = found->get<std::int64_t>();
    }
    return observation;
}

nlohmann::ordered_json observationsJson(const std::vector<DiagnosticObservation>& observations) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& observation : observations) {
        array.push_back(observationJson(observation));
    }
    return array;
}

// All or nothing: one bad element refuses the whole array, while an empty array gives an empty
// list, not none.
std::optional<std::vector<DiagnosticObservation>> observationsFromJson(const nlohmann::json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<DiagnosticObservation> observations;
    observations.reserve(value.size());
    for (const auto& element : value) {
        auto observation = observationFromJson(element);
        if (!observation) {
            return std::nullopt;
        }
        observations.push_back(*observation);
    }
    return observations;
}

} // namespace orvane
