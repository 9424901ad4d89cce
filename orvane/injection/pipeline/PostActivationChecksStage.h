#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/rescues/ColdContainerPreflight.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <optional>

namespace orvane {

struct InjectionRun;
struct PipelineEnvironment;

// What activation achieved, for planning and the route choice.
struct PostActivationChecks {
    // The target is ready for automatic delivery (always for a secure field, which is never checked).
    bool ready = true;
    ColdContainerPreflight preflight = ColdContainerPreflight::notAttempted();
    // True for a secure field; otherwise ready and not forced to abort by a resolved preflight.
    bool focusStable = true;

    bool forcedAbort() const { return preflight.kind() == ColdContainerPreflight::Kind::resolved; }
};

// Readiness after activation (or a fast path) with its "activation_ready_after" fact, and for a ready Safari target
// whose focus is a cold container, with both its switches on, the preflight for the page's composer
// ("cap_force_abort"). Main thread.
PostActivationChecks checkAfterActivation(const PipelineEnvironment& environment, const InjectionRun& run);

// After an activation only: a terminal, or an editor whose focused element is one of its terminals, gets the terminal
// blind paste ("single_paste_post_activation"); an integrated terminal anywhere else is held in the HUD
// ("copy_only_hud_post_activation"). None: planning goes on.
std::optional<TextInjectionResult>
guardTerminalAfterActivation(const PipelineEnvironment& environment, const InjectionRun& run,
                             const HostSurfaceClassifier::InjectionClassification& classification);

// For a plan that aborted without the clipboard on a Safari target: the diagnostic cold probe (its switch on), the
// page's composer from the preflight or a fresh search (its switch on), and, unless the capture lost the focus since
// a forced preflight ("stale_capture_manual"), the focus moved to that composer and 50 ms to take it. The composer
// given the focus, none when there is none.
concurrency::Task<std::optional<SafariColdInjectResolution>>
focusSafariSubstitute(const PipelineEnvironment& environment, const InjectionRun& run,
                      const PostActivationChecks& checks);

} // namespace orvane
