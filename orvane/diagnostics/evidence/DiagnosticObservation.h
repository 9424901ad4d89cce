#pragma once

#include "concurrency/Clocks.h"
#include "platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

// One content-free runtime observation of the application about itself.
struct DiagnosticObservation {
    enum class Kind {
        started,
        sleep,
        wake,
        active,
        inactive,
        mainUnresponsive, // a main-thread probe outstanding for 5 s or more at a tick; durationMS set
        mainRecovered,    // a main-thread probe answered 5 s or more after it was sent; durationMS set
        accessibilityGranted,
        accessibilityRevoked,
        secureInputOn,
        secureInputOff,
    };

    Kind kind = Kind::started;
    concurrency::WallInstant at{};
    platform::Uuid launchID{};
    std::optional<std::int64_t> durationMS{};

    friend bool operator==(const DiagnosticObservation&, const DiagnosticObservation&) = default;
};

// The raw value is the case name ("mainUnresponsive", ...).
std::string_view rawValue(DiagnosticObservation::Kind kind);
std::optional<DiagnosticObservation::Kind> diagnosticObservationKindFromRaw(std::string_view raw);

// {"kind", "at" as internet date-time, "launchID" in upper case, "durationMS" when present}.
nlohmann::ordered_json observationJson(const DiagnosticObservation& observation);
// None for a kind outside the table, a date in another form, a malformed identifier or a mistyped member; an absent or
// null "durationMS" reads as absent.
std::optional<DiagnosticObservation> observationFromJson(const nlohmann::json& value);

// A launch file's content: a JSON array of observations in recording order.
nlohmann::ordered_json observationsJson(const std::vector<DiagnosticObservation>& observations);
// None unless every element decodes.
std::optional<std::vector<DiagnosticObservation>> observationsFromJson(const nlohmann::json& value);

} // namespace orvane
