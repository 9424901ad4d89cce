#pragma once

#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "orvane/diagnostics/trace/TraceEventView.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvane {

// Readable English conclusions of one snapshot rebuild, for a person reading the diagnostics: up to six observations
// drawn from the statistics and counts, in a fixed order.
std::vector<std::string> diagnosticObservations(const std::vector<DictationSessionDiagnostics>& sessions,
                                                const std::vector<DictationSessionDiagnostics>& completed,
                                                const DictationAggregateMetrics& aggregate,
                                                const std::vector<std::int64_t>& idleRestartGaps);

// The diagnostic paths the retained trace has not exercised yet, in a fixed order.
std::vector<std::string> diagnosticCoverageGaps(const std::vector<DictationSessionTraceEvent>& events,
                                                const std::vector<DictationSessionDiagnostics>& sessions);
// The same over events read in place.
std::vector<std::string> diagnosticCoverageGapsOfViews(std::span<const TraceEventView> events,
                                                       const std::vector<DictationSessionDiagnostics>& sessions);

// "clipboard" or "pasteboard" anywhere in the method name, letter case ignored.
bool isClipboardInjectionMethod(std::string_view method);

} // namespace orvane
