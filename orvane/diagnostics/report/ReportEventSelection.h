#pragma once

#include "orvane/diagnostics/report/DictationTechnicalReportEvent.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Which trace events a technical report keeps when they do not all fit its budget. The newest half of the budget is
// always kept; then the events that explain failures (the newest memory-safety event that is not a periodic sample,
// the four newest account changes, the twelve newest failure anchors with the route decisions of failed requests),
// then their neighbours within 20 positions, nearest first, then the newest of the rest. Pure; any thread.

// Where a selected event lies: among the insertion summaries or the candidates the selection was given.
struct ReportEventPosition {
    bool summary = false;
    std::size_t index = 0;
};

// Events the selection reads where they lie, for a caller that keeps them out of order or among others.
using ReportEventRefs = std::span<const DictationTechnicalReportEvent* const>;

// The positions selectPriorityReportEvents keeps, ascending.
std::vector<std::size_t> selectPriorityReportEventPositions(std::span<const DictationTechnicalReportEvent> events,
                                                            std::int64_t budget);
std::vector<std::size_t> selectPriorityReportEventPositions(ReportEventRefs events, std::int64_t budget);

// The positions of the events selectReportEvents returns, in its order.
std::vector<ReportEventPosition> selectReportEventPositions(std::int64_t limit,
                                                            std::span<const DictationTechnicalReportEvent> summaries,
                                                            std::span<const DictationTechnicalReportEvent> candidates);
std::vector<ReportEventPosition> selectReportEventPositions(std::int64_t limit, ReportEventRefs summaries,
                                                            ReportEventRefs candidates);

// A subsequence of `events` (chronological) in the same order, with at most `budget` elements: nothing for a budget
// below 1, everything when it fits.
std::vector<DictationTechnicalReportEvent>
selectPriorityReportEvents(std::span<const DictationTechnicalReportEvent> events, std::int64_t budget);

// At most `limit` events: the newest insertion summaries claim the budget first, the candidates share the rest by
// selectPriorityReportEvents, and with any summary kept the union is ordered by `occurredAt` (an event without a
// readable time first), ties in the order candidates-then-summaries.
std::vector<DictationTechnicalReportEvent>
selectReportEvents(std::int64_t limit, std::span<const DictationTechnicalReportEvent> summaries,
                   std::span<const DictationTechnicalReportEvent> candidates);

} // namespace orvane
