#pragma once

#include "concurrency/Task.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/rescues/BrowserBlindPasteDecision.h"
#include "orvane/injection/routes/DeliveryRouteEnvironment.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class InjectionLatencyLedger;

// What the pipeline knows about the press-time warm-up of the browser, only reported.
struct BlindBrowserPasteContext {
    std::string rescueDetail = {};
    // Receives the counterfactual record first; none: no record is built.
    std::function<void(const DiagnosticFields&)> diagnosticsSink = {};
    std::string warmthAtPress = {};
    std::string warmStimulusOutcome = {};
    std::int64_t warmStimulusElapsedMs = 0;
    std::int64_t warmStimulusReadsCompleted = 0;
    std::int64_t warmStimulusReadsSucceeded = 0;
    std::int64_t warmStimulusApiDisabledReads = 0;
    std::int64_t warmStimulusFailedReads = 0;
};

// A browser page whose tree is dark or whose tab is cold, allowed a blind paste by the rescues' decision: the
// transcript goes onto the clipboard, a guard checks right before the keystroke that browser, window, title and focus
// are still those of the press and nothing dangerous has the focus, and Command-V goes out tagged. No snapshot, no
// restore: from the write on the transcript stays on the clipboard and every status says so. Never suspends after its
// start. Main thread.
concurrency::Task<TextInjectionResult> blindBrowserPaste(DeliveryRouteEnvironment environment, std::string transcript,
                                                         BrowserBlindPasteDecision decision,
                                                         BlindBrowserPasteContext pasteContext,
                                                         std::shared_ptr<InjectionCancellationToken> token,
                                                         std::shared_ptr<InjectionLatencyLedger> ledger);

// The guard right before the paste: a reason, or none when the paste may go out.
std::optional<std::string> blindBrowserDispatchGuard(const DeliveryRouteEnvironment& environment,
                                                     const BrowserBlindPasteDecision& decision);

// Where the parents of a focused element lead within 0.15 s and 25 steps.
enum class BlindBrowserFocusAncestry { underWebArea, reachedRootOutsideWebArea, inconclusive };
BlindBrowserFocusAncestry blindBrowserFocusAncestry(const DeliveryContext& context, const platform::AXElement& element);

} // namespace orvane
