#pragma once

#include "orvane/diagnostics/trace/DiagnosticObservations.h"
#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The diagnostics snapshot derived from the retained trace events. Everything here is pure and does no I/O. The
// recorder's tally builds the same snapshot event by event from these pieces; the recorder derives it from the events
// themselves only while lines loaded out of sequence order are retained.

// The parts of `event` the derivation reads, borrowed from it.
TraceEventView traceEventView(const DictationSessionTraceEvent& event);

// The decimal digits right after the first "key=" in `details` (a plain substring search, no token boundary); none
// when there is no such text, no digit follows, or the number does not fit 64 bits.
std::optional<std::int64_t> detailsInteger(std::string_view details, std::string_view key);

// Count, extremes, mean, median (upper middle) and 95th percentile; none for no samples.
std::optional<DictationLatencyStats> makeLatencyStats(std::vector<std::int64_t> samples);

// One session's summary from its events in ascending sequence order.
DictationSessionDiagnostics makeSessionDiagnostics(const std::vector<const DictationSessionTraceEvent*>& events);

// One summary per session id among `events`, newest session (highest first sequence) first.
std::vector<DictationSessionDiagnostics> sessionDiagnostics(const std::vector<DictationSessionTraceEvent>& events);

// The idle time before each press that directly followed a return to idle, in trace order.
std::vector<std::int64_t> idleRestartGaps(const std::vector<DictationSessionTraceEvent>& events);

// The whole snapshot of the retained events; `generatedAt` is the rebuild's local time of day.
DictationDiagnosticsSnapshot deriveSessionDiagnostics(const std::vector<DictationSessionTraceEvent>& events,
                                                      std::string generatedAt);

// What the snapshot is made of, however it was gathered: one summary per session, newest session (highest first
// sequence) first and sessions of the same first sequence in the order of their texts; the number of events and of
// "queued_session_started" events; the idle gaps in trace order; the diagnostic paths the events exercised.
struct RetainedDiagnosticsParts {
    std::vector<DictationSessionDiagnostics> sessions;
    std::int64_t totalEvents = 0;
    std::int64_t queuedStartedSessions = 0;
    std::vector<std::int64_t> idleRestartGaps;
    CoveredDiagnosticPaths coveredPaths{};
};
DictationDiagnosticsSnapshot assembleDiagnosticsSnapshot(RetainedDiagnosticsParts parts, std::string generatedAt);

} // namespace orvane
