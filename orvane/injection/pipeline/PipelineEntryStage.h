#pragma once

#include "orvane/injection/targeting/TextInjectionResult.h"

#include <optional>

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;

// The pipeline's entry: the text to deliver (trimmed unless delivered verbatim, then handed to the sink at once), the
// refusals that come before any work on the target (an empty transcript, no target, an application that has quit),
// and the run's starting values. A secure field is no refusal here: it is marked and refused after planning, even when
// its application has quit. None: the run goes on. Main thread.
std::optional<TextInjectionResult> enterPipeline(const PipelineEnvironment& environment, InjectionRun& run);

} // namespace orvane
