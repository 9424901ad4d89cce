#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/routes/ClipboardPasteRoute.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;
struct PlannedDelivery;

// What the pipeline does with the outcome of its ordinary routes. Main thread.

// The clipboard route as the route choice runs it for the planned target: the Safari web-trust answer, the Electron
// host and strict-verification flags, the terminal fallback's context, and shadow closures that hold the service
// weakly (commit the predicted field, or invalidate the target's shadow).
ClipboardPasteRequest directClipboardRequest(const PipelineEnvironment& environment, const InjectionRun& run,
                                             const PlannedDelivery& planned);
// The same for another element of the target's application (a substitute found after planning).
ClipboardPasteRequest directClipboardRequest(const PipelineEnvironment& environment, const InjectionRun& run,
                                             const PlannedDelivery& planned, const FocusedElementCapture& target);

// A clipboard paste of the planned target while its application still runs (else the "target_exited" hold): a
// result is logged, the target's shadow dropped when the paste was not proven, and returned; no result is the
// "delivery_unavailable" hold.
concurrency::Task<TextInjectionResult> pasteThroughClipboard(const PipelineEnvironment& environment,
                                                             const InjectionRun& run, const PlannedDelivery& planned);

// The accessibility value write and its outcome: verified is the success (recorded, shadow committed, the last
// dictation kept on the clipboard when the user asked and nothing was copied meanwhile), partly applied the
// "partial_write" hold, failed the clipboard paste.
concurrency::Task<TextInjectionResult> writeThroughAccessibility(const PipelineEnvironment& environment,
                                                                 const InjectionRun& run,
                                                                 const PlannedDelivery& planned);

} // namespace orvane
