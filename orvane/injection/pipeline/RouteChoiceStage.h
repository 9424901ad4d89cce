#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;
struct PlannedDelivery;
struct PostActivationChecks;

// The last decision before any text leaves the process. For a plan that delivers: the drift check (a target no
// longer ready is held), the manual-only transports, then the accessibility write or the clipboard paste by the
// target's transport. For a plan that aborted without the clipboard: a secure field is refused, an unknown host the
// floor admits gets the blind paste, a web-runtime chat the blind Electron chat paste, a Safari page its substitute
// composer, and anything else the terminal-style fallback or the "Target focus unstable" hold. Exactly one route runs
// and its outcome becomes the run's result. Main thread.
concurrency::Task<TextInjectionResult> chooseRoute(const PipelineEnvironment& environment, const InjectionRun& run,
                                                   const PostActivationChecks& checks, const PlannedDelivery& planned);

// The end of an aborted plan with nowhere else to go: the terminal-style blind paste of the text when the target is
// eligible for it (its switch on, the transport permitting, the process trusted for accessibility), otherwise the
// "Target focus unstable" hold (copy-only for the Finder).
TextInjectionResult finishAbortWithoutRoute(const PipelineEnvironment& environment, const InjectionRun& run,
                                            const PlannedDelivery& planned);

} // namespace orvane
