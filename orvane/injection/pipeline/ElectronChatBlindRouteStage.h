#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;
struct PlannedDelivery;

// The blind paste into a web-runtime chat composer whose tree cannot prove the focus, and what follows it: a finished
// paste is the run's result; a safety decline (no trust, secure input, an unstable window, a refused dispatch) holds
// the transcript in the HUD; any other decline goes to the clipboard paste with the terminal-style eligibility the
// decline allows, or to the HUD when that paste gives nothing. A decline's guard, dead-tree probe and scope are written
// into the result's trace. The fallback's paste never calls the coordinator's dispatched callback (the ledger keeps the
// Command-V time). Main thread.
concurrency::Task<TextInjectionResult> pasteBlindIntoElectronChat(const PipelineEnvironment& environment,
                                                                  const InjectionRun& run,
                                                                  const PlannedDelivery& planned);

} // namespace orvane
