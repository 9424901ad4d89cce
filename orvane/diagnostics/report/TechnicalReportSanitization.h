#pragma once

#include "concurrency/Clocks.h"
#include "orvane/diagnostics/report/DictationTechnicalProbe.h"
#include "orvane/diagnostics/report/DictationTechnicalReportEvent.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"

#include <chrono>
#include <optional>

namespace orvane {

// The checks every trace event and route probe passes before a technical report carries it. Pure; any thread.

// The report's window: seven days back from the generation instant, both ends included.
inline constexpr std::chrono::seconds kTechnicalReportWindow{604'800};
bool isInTechnicalReportWindow(std::chrono::system_clock::time_point instant, concurrency::WallInstant generatedAt);

// One trace event as the report carries it: its time verbatim; launch and session identifiers in canonical lower
// case (left out when they are not UUIDs); the event and state names through their allow-lists; details reduced to
// allow-listed tokens ("" for feature events and insertion summaries); metadata through the operational filter, with
// the "support_insertion_" facts kept only by an insertion summary; the bundle identifier through its rule
// ("redacted_unknown" when absent). None for a feature event whose fields do not pass the feature rules.
std::optional<DictationTechnicalReportEvent> technicalReportEventFromTraceEvent(const DictationSessionTraceEvent& event,
                                                                                bool isInsertionSummary);
// The same, taking the event's time and metadata over instead of copying them (the rest of the event stays).
std::optional<DictationTechnicalReportEvent> technicalReportEventFromTraceEvent(DictationSessionTraceEvent&& event,
                                                                                bool isInsertionSummary);

// The probe when every member is valid (a UUID request identifier, written in lower case; a time that parses and lies
// in the report's window, written again in the report's form; a known route class and outcome; a latency of 0 to
// 30,000 ms; no status or one of 100 to 599), else none.
std::optional<DictationTechnicalProbe> sanitizedTechnicalProbe(const DictationTechnicalProbe& probe,
                                                               concurrency::WallInstant generatedAt);

} // namespace orvane
