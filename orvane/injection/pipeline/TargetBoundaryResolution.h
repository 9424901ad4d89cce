#pragma once

#include "orvane/injection/pipeline/PlannedDelivery.h"

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;

// The boundary at the caret for planning: the unknown boundary for a secure field and for a value without a readable
// caret, the empty-field boundary for a field that only shows its placeholder (echoed, a browser's lone line feed, a
// known placeholder text), else the extracted boundary with the list-marker or post-Enter correction. Then the field's
// injection shadow: pruned when expired, dropped and invalidated when it disagrees with the field (unless the web
// runtime's post-Enter tie-break keeps it), and merged into the boundary. Logs the resolver's line. Main thread.
TargetBoundary resolveTargetBoundary(const PipelineEnvironment& environment, const InjectionRun& run,
                                     const TargetField& field);

} // namespace orvane
