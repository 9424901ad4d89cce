#pragma once

#include "orvane/injection/pipeline/PlannedDelivery.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <optional>

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;
struct PostActivationChecks;

// Reads the target's field as it is now (nothing for a secure field) and classifies the host. Main thread.
TargetField readTargetField(const PipelineEnvironment& environment, const InjectionRun& run);

// Plans the delivery: the boundary merged with the field's shadow, the transport safety gate (observing or
// enforced), the planning input with the focus-stable value of the checks after activation, the plan and the rendered
// payload (the text itself when delivered verbatim), which the coordinator's sink receives. Main thread.
PlannedDelivery planDelivery(const PipelineEnvironment& environment, const InjectionRun& run,
                             const PostActivationChecks& checks, TargetField field);

// Gathers the unknown-host floor's evidence (with the clipboard check that may take a snapshot of the user's clipboard
// for the blind paste) and publishes the planner metadata: its log line, "plan_ready_ms" and the trace fields for the
// coordinator's sink. Main thread.
void completePlan(const PipelineEnvironment& environment, const InjectionRun& run, PlannedDelivery& planned);

// For a plan that does not abort: the branch and field lines, and the refusal of a payload that is blank once trimmed
// (nothing is written anywhere). None: the route choice goes on.
std::optional<TextInjectionResult> refuseEmptyPayload(const PipelineEnvironment& environment, const InjectionRun& run,
                                                      const PlannedDelivery& planned);

} // namespace orvane
