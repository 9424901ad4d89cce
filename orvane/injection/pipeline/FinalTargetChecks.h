#pragma once

#include "orvane/injection/pipeline/PressTimeSnapshot.h"
#include "orvane/injection/rescues/BrowserReprobeVerdict.h"
#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/TerminalBlindEligibility.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {
class Workspace;
}

namespace orvane {

class InjectionLatencyLedger;
struct PipelineEnvironment;

// The pipeline's checks that the target captured at the press is still the place to deliver to: whether its process
// still runs, whether its application is still frontmost in the same window, the facts of the press frozen for the
// blind browser paste, and the messenger's last way out before a refusal. Synchronous, main thread; every
// accessibility read goes through the timed read and a failed one only weakens the answer.

bool isApplicationRunning(const platform::Workspace& workspace, std::int32_t pid);

// Changed without a bundle, without a frontmost application or with another one (by process and bundle); stable for a
// captured field (the application is all this asks); for a captured window, whether it is still the application's
// focused window (identity unavailable when that cannot be read).
TerminalBlindPreactivationContinuity targetStillFrontmostInSameWindow(const DeliveryContext& context,
                                                                      const FocusedElementCapture& capture);

// The same application is frontmost and its focused window is `pressWindow`; false without a press window (nothing is
// read then) or when the focused window cannot be read.
bool pressWindowStillFocused(const DeliveryContext& context, const FocusedElementCapture& capture,
                             const std::optional<platform::AXElement>& pressWindow);

// The facts of the press for the blind browser decision. The window is the press window, else the captured window
// itself, else the application's focused window (read only then), with its title; the secure preflight is asked of
// the environment's injection service.
PressTimeSnapshot frozenWindowIdentity(const PipelineEnvironment& environment, const FocusedElementCapture& capture,
                                       bool forcedPasteWindowStable, const BrowserReprobeVerdict& verdict);

// The messenger's target the pipeline is about to refuse gets one more chance: while the terminal-style fallback is
// on and the target is eligible for it (no secure field, a window that did not change, no remote host, Finder or
// terminal), the transcript goes onto the clipboard and a guarded Command-V follows; the result of that (a paste, a
// hold, an Escape) is returned. None for any other target or an ineligible one: the caller holds the transcript
// itself. Without a `continuity` the check measures it now.
std::optional<TextInjectionResult>
finalTargetIdentityCheck(const PipelineEnvironment& environment, const std::string& text,
                         const FocusedElementCapture& capture, const std::shared_ptr<InjectionCancellationToken>& token,
                         const std::shared_ptr<InjectionLatencyLedger>& ledger,
                         std::optional<TerminalBlindPreactivationContinuity> continuity);

} // namespace orvane
