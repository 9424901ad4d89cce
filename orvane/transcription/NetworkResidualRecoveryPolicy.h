#pragma once

#include "orvane/transcription/HTTPAttemptMetrics.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The network figures of one reply: what the client measured for the whole HTTP task against what the relay's handler
// says it spent. The residual is the time spent outside the handler (connection set-up, transfer, the HTTP stack).
struct TranscriptionNetworkMetrics {
    std::int64_t httpTaskTotalMs = 0;
    std::optional<std::int64_t> handlerTotalMs;
    std::optional<std::int64_t> networkResidualMs; // never negative; present exactly with the handler time
    std::optional<std::int64_t> uploadPhaseMs;
    bool connectionReused = false;
    std::optional<std::string> networkProtocol;
    // A residual of at least 700 ms on a task of at least 1,000 ms.
    bool alert = false;

    static TranscriptionNetworkMetrics make(const HTTPTimingBreakdown& breakdown,
                                            std::optional<std::int64_t> handlerTotalMs);

    friend bool operator==(const TranscriptionNetworkMetrics&, const TranscriptionNetworkMetrics&) = default;
};

// Counts network-residual alerts in a row and decides when the client's connection is rebuilt: at the threshold's
// alert, unless the last rebuild (or network path change) is less than the cooldown ago. The streak restarts at the
// threshold whether or not a rebuild follows.
struct NetworkResidualRecoveryPolicy {
    int consecutiveAlerts = 0;
    std::optional<std::int64_t> lastRebuildUptimeMs;
    int consecutiveAlertThreshold = 2;
    std::int64_t cooldownMs = 300'000;

    // True when the connection is to be rebuilt now.
    bool recordEvaluation(bool alert, std::int64_t nowUptimeMs);

    friend bool operator==(const NetworkResidualRecoveryPolicy&, const NetworkResidualRecoveryPolicy&) = default;
};

} // namespace orvane
