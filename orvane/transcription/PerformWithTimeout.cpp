/*
 * Races one HTTP exchange against a timer that fails with the URL-loading timed-out error,
 * delegating the race itself to raceAgainstTimer and the failing timer to failAfter.
 */
#include "orvane/transcription/PerformWithTimeout.h"

#include "orvane/transcription/TimerRace.h"
#include "platform/network/HttpError.h"

namespace orvane {

concurrency::Task<platform::HttpDataResponse>
performWithTimeout(concurrency::Duration timer, concurrency::Task<platform::HttpDataResponse> operation) {
    // The cast truncates toward zero, so a 1.9 ms timer becomes 1 ms.
    const auto wholeMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(timer);
    return raceAgainstTimer<platform::HttpDataResponse>(
        std::move(operation),
        failAfter<platform::HttpDataResponse>(
            wholeMilliseconds, platform::HttpError::urlLoading(platform::HttpErrorCode::timedOut, "timed out")));
}

} // namespace orvane
