#pragma once

namespace orvane {

// Why the coordinator asks for a replay of the mounted account's ready-result outbox.
enum class ReadyResultReplayTrigger {
    mount,                  // an account's history was mounted
    liveResultAcknowledged, // the store acknowledged (or failed to acknowledge) a live result
    retryTimer,             // a retry scheduled after a run that left results behind
};

} // namespace orvane
