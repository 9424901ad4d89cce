#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/transcription/ClientHTTPAttemptDiagnostic.h"

#include <string>

namespace orvane {

// How one HTTP attempt of a transcription appears in the session trace: "http_attempt_" and the outcome as the event,
// the attempt's counters as metadata (a sent size above 200,000,000 bytes or a status outside 100...599 is left out as
// implausible), and the transport's own metadata on top, winning on equal keys.
struct HTTPAttemptTraceFields {
    static constexpr std::int64_t kMaximumReportedBodyBytes = 200'000'000;

    static std::string eventName(ClientHTTPAttemptDiagnostic::Outcome outcome);
    static DiagnosticFields metadata(const ClientHTTPAttemptDiagnostic& attempt);
};

} // namespace orvane
