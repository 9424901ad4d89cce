#pragma once

#include "orvane/diagnostics/evidence/AppLifecycleRecord.h"
#include "orvane/diagnostics/journal/OrdinaryHotkeyDiagnosticTimelineBuffer.h"
#include "orvane/diagnostics/report/DiagnosticSupplement.h"
#include "orvane/diagnostics/report/DictationTechnicalDiagnosticReport.h"
#include "orvane/diagnostics/report/DictationTechnicalProbe.h"
#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Everything a technical report is built from, gathered on the main thread and read on the trace recorder's queue.
struct TechnicalReportBuildInputs {
    std::vector<DictationSessionTraceEvent> traceEvents{}; // oldest first
    bool traceReadLimited = false;                         // the trace read stopped at one of its limits
    std::string currentLaunchID{};                         // lower case
    DictationTechnicalDiagnosticReport::Client client{};
    concurrency::WallInstant generatedAt{};
    std::optional<std::vector<AppLifecycleRecord>> lifecycle{};
    DiagnosticSupplement evidence{};
    std::vector<DictationTechnicalProbe> probes{};
    std::string probeCoverage{};
    std::optional<OrdinaryHotkeyDiagnosticTimeline> hotkeyTimeline{};
    std::vector<DictationSessionTraceEvent> insertionSummaries{}; // stored order, newest last
};

// Builds a report from its inputs, or none when it cannot be encoded within its size limit. Runs on the trace
// recorder's queue and touches nothing but its inputs.
using TechnicalReportBuilder =
    std::function<std::optional<PreparedDictationTechnicalReport>(TechnicalReportBuildInputs)>;

} // namespace orvane
