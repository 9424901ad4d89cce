#pragma once

#include "concurrency/Task.h"
#include "orvane/injection/pipeline/InjectionPipeline.h"
#include "orvane/injection/rescues/ElectronLandingBox.h"
#include "orvane/injection/routes/DeliveryRouteEnvironment.h"
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/TerminalBlindEligibility.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class InjectionLatencyLedger;

// One delivery through the clipboard, as the pipeline asks for it.
struct ClipboardPasteRequest {
    // As planned and rendered; a final single space may be typed after the paste instead of pasted.
    std::string renderedText;
    FocusedElementCapture target;
    // The field before the paste.
    AccessibilityTextSnapshot before;
    bool typeTrailingSpace = false;
    // The pipeline treats the target as an Electron or Chromium host.
    bool electronOrChromium = false;
    HostSurface surface = HostSurface::unknown;
    // The read-back may not call an unreadable element inconclusive.
    bool strictVerification = false;
    std::optional<TerminalBlindFinalFallbackContext> terminalFallbackContext = std::nullopt;
    // A terminal-style eligibility the caller already established; the guarded final recovery takes it as it is.
    std::optional<TerminalBlindEligibility> terminalEligibility = std::nullopt;
    // What the terminal blind paste of the guarded final recovery pastes.
    std::string terminalText;
    std::shared_ptr<InjectionRunBoxes::ResolutionStage> resolutionStage = nullptr;
    RecentInjectionShape shape = RecentInjectionShape::none;
    bool anchorIsPress = true;
    // Re-injection after an undone cancel: changes the restore decision.
    bool isUndoRestore = false;
    std::function<void()> onPasteDispatched = {};
    std::shared_ptr<InjectionLatencyLedger> ledger = nullptr;
    std::function<void()> commitShadow = {};
    std::function<void()> invalidateShadow = {};
    std::function<void()> invalidateSecondShadow = {};
    // Known only for a Safari web input while the trust paste is switched on.
    bool axValueSettable = false;
    std::shared_ptr<InjectionRunBoxes::CaptureDiag> captureDiag = nullptr;
    std::shared_ptr<ElectronLandingBox> landingBox = nullptr;
    std::shared_ptr<InjectionCancellationToken> token = nullptr;
};

// The ordinary clipboard route: borrows the user's clipboard, writes the transcript, posts Command-V into the frontmost
// target (with the focus rescue, drift checks and landing measurements some targets need first), types a trailing
// Space when one is due, gives the clipboard back (now, later through the deferred restore, or not where the user or
// the host needs the transcript to stay) and reads the field back. None only when the paste could not go out through
// the clipboard (a refused write, a Command-V that was not posted without an Escape); the pipeline then holds the
// transcript itself. Cancelling the task never stops it; only the Escape token does. Main thread.
concurrency::Task<std::optional<TextInjectionResult>> pasteViaClipboard(DeliveryRouteEnvironment environment,
                                                                        ClipboardPasteRequest request);

// Sets each element's messaging time-out back to 1.0 s; failures are ignored.
void restoreAXMessagingTimeouts(platform::Accessibility& accessibility,
                                const std::vector<platform::AXElement>& elements);

} // namespace orvane
