#pragma once

#include "orvane/injection/pipeline/ManualCopyHold.h"
#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/injection/routes/PasteboardSnapshot.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class InjectTimeRescues;
class InjectionLatencyLedger;
class TextDeliveryServices;
class TextInjectionService;

// Everything a delivery route touches during one call, handed in by the pipeline: the ports and switches, the
// process-wide delivery services, the rescues, and the injection service whose record of the last delivery and field
// shadows the route updates. The route keeps none of it. Main thread.
struct DeliveryRouteEnvironment {
    DeliveryContext context;
    TextDeliveryServices& delivery;
    InjectTimeRescues& rescues;
    TextInjectionService& service;

    // Puts the user's clipboard back unless it changed since `expectedChangeCount`, with the marker mode of the moment.
    PasteboardRestoreResult restoreUserClipboard(const PasteboardSnapshot& snapshot,
                                                 std::int64_t expectedChangeCount) const;
    // The user's choice to keep the last dictation on the clipboard (plain text then, marked otherwise).
    bool keepLastDictation() const;
    bool writeTranscript(std::string_view text, bool keepLast) const;
    TextInjectionResult hold(std::string_view transcript, std::string message, ManualHoldReason reason,
                             bool copyOnlyManualRecovery = false, bool anchorDriftAborted = false) const;
    // Marks a latency step at the current uptime.
    void mark(const std::shared_ptr<InjectionLatencyLedger>& ledger, std::string_view step) const;
};

} // namespace orvane
