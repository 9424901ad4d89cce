/*
 * Converts DiagnosticCoverage to and from JSON. The writer always emits the window, the scan
 * count, the limit flag and the per-event counts, and adds each retention time stamp only when it
 * is present. The reader requires the first four members and takes the time stamps as optional.
 */
#include "orvane/diagnostics/report/DiagnosticCoverage.h"

namespace orvane {

OrderedJson diagnosticCoverageJson(const DiagnosticCoverage& coverage) {
    OrderedJson object = OrderedJson::object();
    object["windowHours"] = coverage.windowHours;
    object["scannedEventCount"] = coverage.scannedEventCount;
    object["scanLimited"] = coverage.scanLimited;
    OrderedJson counts = OrderedJson::object();
    // eventCounts is a std::map, so the events come out sorted by name.
    for (const auto& [event, count] : coverage.eventCounts) {
        counts[event] = count;
    }
    object["eventCounts"] = std::move(counts);
    if (coverage.oldestRetainedAt) {
        object["oldestRetainedAt"] = *coverage.oldestRetainedAt;
    }
    if (coverage.newestRetainedAt) {
        object["newestRetainedAt"] = *coverage.newestRetainedAt;
    }
    return object;
}

DiagnosticCoverage diagnosticCoverageFromJson(const Json& value) {
    const JsonObjectReader reader(value, "DiagnosticCoverage");
    DiagnosticCoverage coverage;
    coverage.windowHours = reader.integer("windowHours");
    coverage.scannedEventCount = reader.integer("scannedEventCount");
    coverage.scanLimited = reader.boolean("scanLimited");
    const Json& counts = reader.object("eventCounts");
    // Each entry of eventCounts is read through its own reader, so a non-integer count fails like
    // any other mistyped member, under the name DiagnosticCoverage.eventCounts.
    const JsonObjectReader countReader(counts, "DiagnosticCoverage.eventCounts");
    for (const auto& [event, count] : counts.items()) {
        coverage.eventCounts[event] = countReader.integer(event);
    }
    coverage.oldestRetainedAt = reader.optionalString("oldestRetainedAt");
    coverage.newestRetainedAt = reader.optionalString("newestRetainedAt");
    return coverage;
}

} // namespace orvane
