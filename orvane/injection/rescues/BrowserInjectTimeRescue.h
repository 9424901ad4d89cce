#pragma once

#include "orvane/injection/rescues/BrowserReprobeVerdict.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"

#include <string>

namespace orvane {

struct PipelineEnvironment;

// At delivery into a Chromium browser whose press-time target is a container (the window, the web area, the
// application, a group) or, with its switch on, a field the page has since destroyed: finds the page's real text
// field. The browser's own focused element comes first (the direct focus rescue, never for a destroyed target); then a
// bounded search from the page's web area (16 levels, 600 elements, 80 ms) or from the window (8 levels or the
// policy's, 250 elements, 40 ms). Substituted only for a focused, non-secure text field under a web area that is still
// the application's focus (and, for a destroyed target, within 2 points of the press frame); exhausted with the
// window's identity when nothing was found; not run, with the reason, when the rescue does not apply. While switched
// off (neither armed nor counterfactual) every reason reads as "flag off" and no search runs. A `counterfactual` run
// only asks what the rescue would have found. `note` is rewritten with what the rescue did. Main thread.
BrowserReprobeVerdict browserInjectTimeRescue(const PipelineEnvironment& environment,
                                              const FocusedElementCapture& capture, bool counterfactual,
                                              std::string& note);

} // namespace orvane
