#pragma once

#include "orvane/injection/targeting/TextInjectionResult.h"

#include <optional>

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;

// Re-validates the captured target once before anything is activated: the post-finalization re-probe keeps it,
// replaces it with a fresh capture of the same application, or (for a messenger field it cannot prove) declines it to
// the messenger's terminal-style fallback or the HUD; any other target goes to the browser inject-time rescue, which
// may substitute the page's real field (Chrome also gets a forced run for telemetry while the safety gate watches).
// Records why in "press_reprobe" and the messenger's "cap_telegram_" diagnostics. None: the run goes on. Main thread.
std::optional<TextInjectionResult> revalidateTarget(const PipelineEnvironment& environment, InjectionRun& run);

} // namespace orvane
