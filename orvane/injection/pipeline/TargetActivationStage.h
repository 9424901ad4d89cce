#pragma once

#include "concurrency/Task.h"

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;

// Brings the target's application to the front and gives the captured element the keyboard focus again: the request
// (recorded as the application's own activation, so the release anchor does not take it for the user's), up to 28
// checks 25 ms apart for the application to be frontmost, 140 ms to settle, the focus, 140 ms more. It never fails and
// never ends the run: whether it worked is the readiness check's to judge. Cancellation does not shorten it (every
// wait ends early instead, and the next step follows). Records "activation_called" and "activation_ms". Main thread.
concurrency::Task<void> activateTarget(const PipelineEnvironment& environment, const InjectionRun& run);

} // namespace orvane
