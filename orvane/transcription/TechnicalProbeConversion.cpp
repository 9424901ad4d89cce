/*
 * Turns a probe-history entry into the technical report's probe record. The route class comes from
 * the candidate's label and the outcome from the entry's success, error and status. The timestamp
 * becomes whole-second UTC ISO 8601 text that sorts in time order.
 */
#include "orvane/transcription/TechnicalProbeConversion.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace orvane {
namespace {

// The match is exact and case-sensitive, so a label in another letter case falls to "unknown".
std::string technicalRouteClass(std::string_view label) {
    if (label == "hetzner" || label == "hetzner-direct") {
        return "hetzner_direct";
    }
    if (label == "cloud-run") {
        return "cloud_run";
    }
    return "unknown";
}

std::string technicalProbeOutcome(const EndpointProbeHistoryEntry& entry) {
    if (entry.success) {
        return "pass";
    }
    // A recorded deadline outranks a status, so an entry with both counts as "deadline".
    if (entry.error == "deadline") {
        return "deadline";
    }
    // A failure with an HTTP status, such as 503, is an application failure; one without a status
    // never got a reply.
    return entry.httpStatus ? "application_failure" : "transport_failure";
}

} // namespace

std::string iso8601Text(ReferenceDate date) {
    // The floor comes after converting to Unix seconds, so a fractional time rounds toward the
    // past: -0.5 s becomes -1 s.
    const double unixSeconds = std::floor(date.secondsSinceReferenceDate + ReferenceDate::kUnixSecondsAtReferenceDate);
    // A non-finite date prints as the Unix epoch instead of reaching an undefined conversion.
    const auto seconds = std::isfinite(unixSeconds) ? static_cast<std::time_t>(unixSeconds) : std::time_t{0};
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

DictationTechnicalProbe technicalProbeFromHistoryEntry(const EndpointProbeHistoryEntry& entry, std::string_view label) {
    DictationTechnicalProbe probe;
    probe.requestID = entry.requestID.lowerString();
    probe.occurredAt = iso8601Text(entry.timestamp);
    probe.routeClass = technicalRouteClass(label);
    probe.outcome = technicalProbeOutcome(entry);
    probe.latencyMs = std::clamp<std::int64_t>(entry.latencyMs, 0, DictationTechnicalProbe::kMaximumLatencyMs);
    // A status outside 100...599, such as 0, is left unset rather than clamped.
    if (entry.httpStatus && *entry.httpStatus >= 100 && *entry.httpStatus <= 599) {
        probe.httpStatus = entry.httpStatus;
    }
    return probe;
}

} // namespace orvane
