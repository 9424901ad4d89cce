#pragma once

#include "orvane/history/HistorySaveResults.h"
#include "orvane/session/rules/ReadyResultReplayTrigger.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The rules of the ready-result replay series, apart from the coordinator's fields: what a replay request does, what
// the end of a run leads to, and what a run's result is traced as. A series belongs to one write lease (account and
// storage generation); a new lease starts a new series.
class ReadyResultReplayPolicy {
public:
    enum class RequestStep {
        ignore,         // nothing happens
        markRerun,      // a run is in progress: run once more when it ends
        continueSeries, // run now; the attempt count stays (a retry of the series)
        restartSeries,  // cancel a pending retry, reset the attempt count, run now
        startNewSeries, // cancel a pending retry, adopt the lease, reset the attempt count and flags, run now
    };
    // `sameLease`: the request's current lease equals the series' lease; `running`: a run is in progress.
    static RequestStep requestStep(ReadyResultReplayTrigger trigger, bool sameLease, bool running);

    enum class FinishStep {
        rerun,         // a rerun was requested meanwhile: reset the attempt count and run at once
        scheduleRetry, // wait for the delay at the attempt count, then retry
        settle,        // nothing more until a new trigger
    };
    static FinishStep finishStep(bool leftovers, bool rerunRequested, std::size_t attempt, std::size_t retryCount);

    // What a finished run is traced as (no event for an account that went stale) and whether it left results behind.
    struct RunReport {
        std::optional<std::string> event;
        std::string details;
        bool leftovers = false;
    };
    static RunReport runReport(const ReadyResultReplayResult& result);

    // Whether the store's acknowledgement of a live result calls for a replay: anything but a removal does, and so
    // does a removal while an earlier series settled with results still staged.
    static bool replayAfterAcknowledgement(const ReadyResultAcknowledgeResult& result, bool hasLeftovers, bool settled);

    // "text_chars=<user-perceived characters> audio_bytes=<bytes>", the size details of the hand-off events.
    static std::string sizeDetails(std::string_view transcript, std::size_t audioBytes);
};

} // namespace orvane
