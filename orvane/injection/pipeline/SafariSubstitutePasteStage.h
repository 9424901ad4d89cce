#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/rescues/SafariColdInjectResolution.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;
struct PlannedDelivery;

// The Safari page's composer that was just given the focus: when the focus took and the composer is a non-secure
// element that answers, the rendered text is pasted into it through the clipboard as a Safari web input (under its own
// identity for the shadow; no dispatched callback, no Electron landing); otherwise, or when that paste gives nothing,
// the aborted plan's last resort on the captured target. Main thread.
concurrency::Task<TextInjectionResult> pasteIntoSafariSubstitute(const PipelineEnvironment& environment,
                                                                 const InjectionRun& run,
                                                                 const PlannedDelivery& planned,
                                                                 SafariColdInjectResolution substitute);

} // namespace orvane
