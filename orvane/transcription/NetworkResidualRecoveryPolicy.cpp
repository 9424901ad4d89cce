/*
 * make turns a timing breakdown and the handler's reported time into a residual and an alert flag.
 * recordEvaluation feeds those alerts into a streak counter guarded by a cooldown.
 */
#include "orvane/transcription/NetworkResidualRecoveryPolicy.h"

#include <algorithm>

namespace orvane {

TranscriptionNetworkMetrics TranscriptionNetworkMetrics::make(const HTTPTimingBreakdown& breakdown,
                                                              std::optional<std::int64_t> handlerTotalMs) {
    TranscriptionNetworkMetrics metrics;
    metrics.httpTaskTotalMs = breakdown.totalMs;
    metrics.handlerTotalMs = handlerTotalMs;
    metrics.uploadPhaseMs = breakdown.uploadMs;
    metrics.connectionReused = breakdown.connectionReused;
    metrics.networkProtocol = breakdown.networkProtocol;
    // Without a handler time, the residual stays none and alert stays false.
    if (handlerTotalMs) {
        const std::int64_t difference = breakdown.totalMs - *handlerTotalMs;
        // A total of 1,500 with a handler of 700 gives 800 and raises an alert. A total of 900
        // with a handler of 100 gives 800 but no alert, and 600 against 800 clamps to 0.
        metrics.networkResidualMs = std::max<std::int64_t>(difference, 0);
        metrics.alert = difference > 699 && breakdown.totalMs > 999;
    }
    return metrics;
}

bool NetworkResidualRecoveryPolicy::recordEvaluation(bool alert, std::int64_t nowUptimeMs) {
    // Any reply without an alert breaks the streak.
    if (!alert) {
        consecutiveAlerts = 0;
        return false;
    }
    consecutiveAlerts += 1;
    if (consecutiveAlerts < consecutiveAlertThreshold) {
        return false;
    }
    consecutiveAlerts = 0;
    // With no rebuild yet, nothing holds the first one back. With the last rebuild at 1,000,000
    // and now at 1,200,000, the gap of 200,000 is below 300,000, so no rebuild happens.
    if (lastRebuildUptimeMs && nowUptimeMs - *lastRebuildUptimeMs < cooldownMs) {
        return false;
    }
    // Only a rebuild that happens moves this instant, so suppressed ones do not extend the
    // cooldown.
    lastRebuildUptimeMs = nowUptimeMs;
    return true;
}

} // namespace orvane
