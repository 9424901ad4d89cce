#pragma once

#include "concurrency/Task.h"

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;

// A web-runtime chat or editor whose captured focus is a container (or nothing) gets a bounded wait before
// activation, while its switch is on and its window is still the press window: every 150 ms the application's focused
// text field is read, and once two reads agree the target is re-probed; a composer found replaces the target
// ("caught", "electron_aprime_substituted"). The budget is 2 s by default (300 ms to 10 s), less the time since a fresh
// anchor's move; it is measured on the continuous clock, so a wall clock set back cannot stretch it. A cancelled task
// or an Escape ends the wait as a timeout. Records the outcome, the time waited and the polls. Main thread.
concurrency::Task<void> waitForColdElectronTarget(const PipelineEnvironment& environment, InjectionRun& run);

} // namespace orvane
