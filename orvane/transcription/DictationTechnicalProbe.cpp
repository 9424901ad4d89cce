/*
 * Reduces one endpoint probe history entry to the record the technical report lists: UTC time
 * text, a route class from two known labels, a four-way outcome, and bounded latency and status.
 */
#include "orvane/transcription/DictationTechnicalProbe.h"

#include "orvane/records/DictationTelemetry.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace orvane {

std::string iso8601Text(ReferenceDate date) {
    // Fractions are dropped toward the earlier second, so a moment 12.9 seconds past a minute
    // shows as 12.
    const double unixSeconds = std::floor(date.secondsSinceReferenceDate + ReferenceDate::kUnixSecondsAtReferenceDate);
    // A non-finite sum becomes time 0, which formats as "1970-01-01T00:00:00Z".
    const auto seconds = std::isfinite(unixSeconds) ? static_cast<std::time_t>(unixSeconds) : std::time_t{0};
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

DictationTechnicalProbe DictationTechnicalProbe::fromProbeHistoryEntry(const EndpointProbeHistoryEntry& entry,
                                                                       std::string_view label) {
    DictationTechnicalProbe probe;
    probe.requestID = entry.requestID.lowerString();
    probe.occurredAt = iso8601Text(entry.timestamp);
    const auto route = RoutingTelemetrySnapshot::normalizedRouteLabel(label);
    // Any normalized label other than the two known route classes becomes "unknown".
    probe.routeClass = route == "hetzner_direct" || route == "cloud_run" ? std::string(route) : "unknown";
    // Success wins over everything. A "deadline" error counts as deadline even with an HTTP
    // status. Otherwise no status means a transport failure, and any status means an application
    // failure.
    if (entry.success) {
        probe.outcome = "pass";
    } else if (entry.error == "deadline") {
        probe.outcome = "deadline";
    } else if (!entry.httpStatus) {
        probe.outcome = "transport_failure";
    } else {
        probe.outcome = "application_failure";
    }
    // For example, 45,000 becomes 30,000 and -5 becomes 0.
    probe.latencyMs = static_cast<int>(std::clamp<std::int64_t>(entry.latencyMs, 0, kMaximumLatencyMs));
    // Statuses outside 100 through 599 are left unset, not clamped.
    if (entry.httpStatus && *entry.httpStatus >= 100 && *entry.httpStatus <= 599) {
        probe.httpStatus = entry.httpStatus;
    }
    return probe;
}

} // namespace orvane
