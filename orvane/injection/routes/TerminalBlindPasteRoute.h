#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/routes/DeliveryRouteEnvironment.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/TerminalBlindEligibility.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// The guarded blind paste into a terminal, or into a target that exposes no text field the same way: the transcript
// goes onto the clipboard, a last series of checks runs right before the keystroke, Command-V goes out tagged, and
// the delivery is reported as dispatched but unverified. Nothing in the route suspends, so nothing runs between the
// last check and the paste. Whatever stops the paste, the user's clipboard goes back (when the route wrote it) and the
// transcript stays in the HUD. Main thread.

// The entry for a target the pipeline recognised as a terminal: checks its eligibility, then writes and dispatches.
TextInjectionResult terminalBlindPaste(const DeliveryRouteEnvironment& environment, const std::string& transcript,
                                       const FocusedElementCapture& target,
                                       const HostSurfaceClassifier::InjectionClassification& classification,
                                       TerminalBlindPreactivationContinuity continuity,
                                       const std::shared_ptr<InjectionCancellationToken>& token,
                                       const std::shared_ptr<InjectionLatencyLedger>& ledger);

// The entry for a target already found eligible: writes and dispatches.
TextInjectionResult terminalBlindPasteWrite(const DeliveryRouteEnvironment& environment, const std::string& transcript,
                                            const TerminalBlindEligibility& eligibility,
                                            const std::shared_ptr<InjectionCancellationToken>& token,
                                            const std::shared_ptr<InjectionLatencyLedger>& ledger);

// The final checks, Command-V and the result, once the clipboard holds the transcript at `expectedChangeCount`. With
// `clipboardOwned` a decline puts the snapshot back; without it the caller keeps the clipboard.
TextInjectionResult
dispatchTerminalBlindPaste(const DeliveryRouteEnvironment& environment, const std::string& transcript,
                           const TerminalBlindEligibility& eligibility,
                           const std::optional<PasteboardSnapshot>& snapshot, std::int64_t expectedChangeCount,
                           const std::optional<DiagnosticFields>& electronDiag,
                           const std::shared_ptr<InjectionCancellationToken>& token,
                           const std::shared_ptr<InjectionLatencyLedger>& ledger, bool clipboardOwned);

// Whether the frontmost window is still the press window, with the number of reads it took (0 or 1).
struct TerminalBlindWindowRead {
    TerminalBlindPreactivationContinuity continuity = TerminalBlindPreactivationContinuity::identityUnavailable;
    int axReads = 0;
    friend bool operator==(const TerminalBlindWindowRead&, const TerminalBlindWindowRead&) = default;
};
TerminalBlindWindowRead terminalBlindFinalWindowContinuity(const DeliveryContext& context,
                                                           const FocusedElementCapture& target);

} // namespace orvane
