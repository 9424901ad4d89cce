/*
 * Binds the route environment's helpers to its context. The restore and the transcript write act
 * on the context's pasteboard, the switches are read from its defaults at each call, and holds and
 * latency marks use its accessibility, logger and clocks.
 */
#include "orvane/injection/routes/DeliveryRouteEnvironment.h"

#include "orvane/injection/routes/KeepLastDictationClipboardRuntime.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

namespace orvane {

PasteboardRestoreResult DeliveryRouteEnvironment::restoreUserClipboard(const PasteboardSnapshot& snapshot,
                                                                       std::int64_t expectedChangeCount) const {
    // The marker mode is read at each restore, so a switch change takes effect on the next call.
    return snapshot.restore(context.pasteboard, expectedChangeCount,
                            currentClipboardRestoreMarkerMode(context.defaults), context.logger);
}

bool DeliveryRouteEnvironment::keepLastDictation() const {
    return KeepLastDictationClipboardRuntime::isEnabled(context.defaults);
}

bool DeliveryRouteEnvironment::writeTranscript(std::string_view text, bool keepLast) const {
    // With keep-last on, the transcript is written plain; otherwise it is written marked.
    return keepLast ? writeTranscriptPlain(text, context.pasteboard) : writeTranscriptMarked(text, context.pasteboard);
}

TextInjectionResult DeliveryRouteEnvironment::hold(std::string_view transcript, std::string message,
                                                   ManualHoldReason reason, bool copyOnlyManualRecovery,
                                                   bool anchorDriftAborted) const {
    return holdTranscriptInHUD(context.accessibility, context.logger, transcript, std::move(message), reason,
                               copyOnlyManualRecovery, anchorDriftAborted);
}

void DeliveryRouteEnvironment::mark(const std::shared_ptr<InjectionLatencyLedger>& ledger,
                                    std::string_view step) const {
    // A null ledger makes the mark a no-op, and the uptime is read only when there is a ledger to
    // record it.
    if (ledger) {
        ledger->mark(step, currentUptimeMillis(context.clocks()));
    }
}

} // namespace orvane
