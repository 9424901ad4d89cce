#pragma once

#include "orvane/injection/rescues/BrowserBlindPasteDecision.h"

#include <optional>

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;

// Freezes what was true at the press into the run: whether the target is still frontmost in the same window, whether
// the press window still has the focus, and the browser facts the blind paste rules judge. For a press anchor it asks
// the cold-tab rule, then the dark-tree rule: a decision sends the run to the blind browser paste before anything is
// activated (returned here); a Chromium browser without one records why in "blind_fallback". It also records what the
// cold-tab rule would have decided, judged with the role seen at the press. Main thread.
std::optional<BrowserBlindPasteDecision> takePressTimeSnapshot(const PipelineEnvironment& environment,
                                                               InjectionRun& run);

} // namespace orvane
