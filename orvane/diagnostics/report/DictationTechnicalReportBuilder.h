#pragma once

#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"
#include "orvane/diagnostics/report/TechnicalReportBuilding.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace orvane {

// Builds the technical report from what the application recorded about itself: the trace of the last seven days
// (the last 100,000 events, each sanitized), the newest insertion summary of each session in place of its raw
// insertion timing events, a prioritised selection within 100,000 events, one attempt summary per recent session, the
// last 40 valid route probes, coverage figures, and the lifecycle records, runtime evidence and hotkey timeline as
// given. The document is then encoded and, while it is larger than its limit, rebuilt with a number of events cut in
// proportion to the excess; everything but the events, attempts and retained-event figures stays as it was.
//
// Keeps no state and reads only its inputs: it runs on the trace recorder's queue. None when the report cannot be
// encoded, or stays above the limit once it holds no events.
struct TechnicalReportBuildOptions {
    std::size_t maximumEncodedBytes = kMaximumEncodedReportBytes;
    // Told of every encoded pass, in order, with the report and its encoded size: what a measurement counts.
    std::function<void(const DictationTechnicalDiagnosticReport&, std::size_t encodedBytes)> onEncodedPass;
};

std::optional<PreparedDictationTechnicalReport>
buildDictationTechnicalReport(TechnicalReportBuildInputs inputs, const TechnicalReportBuildOptions& options = {});

// The event limit of the next pass when `eventCount` events encode to `encodedBytes` above `maximumBytes`: the
// excess's share of the events (rounded up, at least one, at most all) is dropped.
std::size_t shrunkReportEventLimit(std::size_t encodedBytes, std::size_t eventCount, std::size_t maximumBytes);

} // namespace orvane
