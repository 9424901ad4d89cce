#pragma once

#include "orvane/injection/targeting/TextInjectionResult.h"

#include <optional>

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;

// What the guards before activation decided: the run ended, the target is to be activated, or it is already in place.
struct PreActivationDecision {
    std::optional<TextInjectionResult> ended;
    bool activate = true;
};

// Runs while the target is still untouched, the first that applies decides: a terminal (or an editor's terminal) gets
// the terminal blind paste; an integrated terminal elsewhere is held; a browser-menu capture whose owner relationship
// no longer holds (or whose switch is off) is held; a fresh anchor whose application left the front is held as drift,
// else used as it is; a press target that is ready takes the fast path ("skipped_ready"); a messenger field that is not
// is refused or offered its terminal-style fallback; the coding assistant's window takes the blind fast path
// ("skipped_blind_fast_path"); everything else is activated. Main thread.
PreActivationDecision guardBeforeActivation(const PipelineEnvironment& environment, const InjectionRun& run);

} // namespace orvane
