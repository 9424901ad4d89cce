#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "orvane/injection/targeting/TransportSafetyGate.h"
#include "platform/Log.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The transport safety gate as one delivery runs it: once, at the start, when either gate switch is on; the verdict
// and its evidence figures then live for the rest of the delivery.
struct TransportSafetyGateRun {
    std::string mode; // "shadow" or "enforce" when the gate ran
    TransportSafetyGate::Verdict verdict = TransportSafetyGate::Verdict::notApplicable();
    bool focusedIsTextShaped = false;
    std::int64_t hops = 0;
    std::int64_t elapsedMs = 0;

    // Collects and evaluates when the gate is on (none when both switches are off), and logs every verdict that
    // applies ("transport_safety_gate" at info level).
    static std::optional<TransportSafetyGateRun> start(const AXReadContext& context, const ChannelDefaults& defaults,
                                                       const platform::Logger& logger,
                                                       const FocusedElementCapture& target);

    // What the transport-capability decision gets: the verdict while the gate is enforced (the switch is read anew),
    // none while it only observes.
    static std::optional<TransportSafetyGate::Verdict>
    verdictForCapability(const std::optional<TransportSafetyGateRun>& run, const ChannelDefaults& defaults);
};

} // namespace orvane
