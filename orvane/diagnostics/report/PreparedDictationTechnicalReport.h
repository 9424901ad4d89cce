#pragma once

#include "orvane/diagnostics/report/DictationTechnicalDiagnosticReport.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A built report as the technical-report sheet receives it: the report, its encoded document, and the insertion
// summaries as the trace store held them (complete and unfiltered).
struct PreparedDictationTechnicalReport {
    DictationTechnicalDiagnosticReport report{};
    std::string data{};
    std::vector<DictationSessionTraceEvent> insertionSummaries{};

    // The bytes to upload after the user's choice whether dictation content may accompany the report: the top-level
    // "insertionContentConsent" is true only when consent was given and the document holds an insertion summary (an
    // "injection_timing" event with a "support_insertion_" metadata key), and is removed otherwise. A document with
    // nothing to change comes back byte for byte; a changed one is re-serialized with sorted keys and unescaped
    // slashes. None when the document cannot be parsed (not an object, empty, or without an "events" array of
    // objects) or re-serialized.
    std::optional<std::string> reportData(bool includingInsertionContent) const;
};

} // namespace orvane
