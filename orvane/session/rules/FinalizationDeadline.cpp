/*
 * Computes the finalization watchdog's deadline. A session's cloud deadline wins outright;
 * otherwise a bound is derived from the model's request timeout and the capture length.
 */
#include "orvane/session/rules/FinalizationDeadline.h"

#include "orvane/records/TranscriptionRecords.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane {

FinalizationDeadline FinalizationDeadline::forSession(const std::optional<CloudDictationDeadline>& sessionDeadline,
                                                      double captureDurationSeconds, TranscriptionModel model) {
    if (sessionDeadline) {
        return forCloudDeadline(*sessionDeadline);
    }
    const double requestTimeout = transcriptionTimeoutSeconds(captureDurationSeconds, model);
    // Example: a 30.2 s request timeout gives ⌈45.2⌉ = 46, which is raised to the 60 s minimum; a
    // 100 s timeout gives 115.
    const auto bounded = static_cast<std::uint64_t>(std::ceil(requestTimeout + kFallbackSlackSeconds));
    return {std::max(kMinimumFallbackSeconds, bounded), std::nullopt};
}

FinalizationDeadline FinalizationDeadline::forCloudDeadline(const CloudDictationDeadline& deadline) {
    return {budgetSeconds(deadline.policy), deadline.expiresAt};
}

std::uint64_t FinalizationDeadline::budgetSeconds(const CloudDictationTimeoutPolicy& policy) {
    // Integer division truncates: 90,999 ms gives 90 s, and -500 ms gives 0.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, policy.totalBudgetMilliseconds) / 1000);
}

concurrency::ContinuousInstant FinalizationDeadline::firesAt(concurrency::ContinuousInstant armedAt) const {
    // A cloud deadline fires at its fixed instant and ignores `armedAt`, so arming late does not
    // push it back.
    if (expiresAt) {
        return *expiresAt;
    }
    return armedAt + std::chrono::seconds(timeoutSeconds);
}

} // namespace orvane
