/*
 * Implements the ready-result replay rules as static decisions over plain inputs, leaving all
 * state to the caller. requestStep maps an incoming trigger to an action, and finishStep maps the
 * end of a run to the next step. runReport turns a run's result into a trace event, and
 * replayAfterAcknowledgement judges an acknowledgement.
 */
#include "orvane/session/rules/ReadyResultReplayPolicy.h"

#include "orvane/records/UnicodeText.h"

namespace orvane {

ReadyResultReplayPolicy::RequestStep ReadyResultReplayPolicy::requestStep(ReadyResultReplayTrigger trigger,
                                                                          bool sameLease, bool running) {
    // A lease change overrides the trigger: even a retry timer or a mount starts a new series.
    if (!sameLease) {
        return RequestStep::startNewSeries;
    }
    switch (trigger) {
    case ReadyResultReplayTrigger::mount:
        // This account and storage generation were replayed already.
        return RequestStep::ignore;
    case ReadyResultReplayTrigger::liveResultAcknowledged:
        // During a run, a live acknowledgement only marks a rerun instead of starting a second
        // run; when idle, it restarts the attempt count.
        return running ? RequestStep::markRerun : RequestStep::restartSeries;
    case ReadyResultReplayTrigger::retryTimer:
        // A retry timer that fires during a run is dropped; when idle, it runs and keeps the
        // attempt count.
        return running ? RequestStep::ignore : RequestStep::continueSeries;
    }
    return RequestStep::ignore;
}

ReadyResultReplayPolicy::FinishStep ReadyResultReplayPolicy::finishStep(bool leftovers, bool rerunRequested,
                                                                        std::size_t attempt, std::size_t retryCount) {
    // A requested rerun wins over retry scheduling, even when the run left nothing behind.
    if (rerunRequested) {
        return FinishStep::rerun;
    }
    // For example, with retryCount 3, attempts 0, 1 and 2 with leftovers schedule a retry, while
    // attempt 3 settles with results still staged.
    if (leftovers && attempt < retryCount) {
        return FinishStep::scheduleRetry;
    }
    return FinishStep::settle;
}

ReadyResultReplayPolicy::RunReport ReadyResultReplayPolicy::runReport(const ReadyResultReplayResult& result) {
    switch (result.kind()) {
    case ReadyResultReplayResult::Kind::completed: {
        const auto& counts = result.counts();
        return {"ready_result_replay_completed",
                "recovered=" + std::to_string(counts.recovered) + " retained=" + std::to_string(counts.retained) +
                    " corrupt=" + std::to_string(counts.corrupt),
                counts.retained > 0};
    }
    case ReadyResultReplayResult::Kind::unavailable: {
        // An unavailable result without an error code is reported as ioFailure, and it always
        // counts as leftovers.
        const auto code = result.error().value_or(ReadyResultOutboxErrorCode::ioFailure);
        return {"ready_result_replay_unavailable", "reason=" + std::string(readyResultOutboxErrorCodeName(code)), true};
    }
    case ReadyResultReplayResult::Kind::staleAccount:
        break;
    }
    // A stale account yields no event, empty details and no leftovers.
    return {std::nullopt, {}, false};
}

bool ReadyResultReplayPolicy::replayAfterAcknowledgement(const ReadyResultAcknowledgeResult& result, bool hasLeftovers,
                                                         bool settled) {
    // Any outcome other than a removal replays. After a removal, a replay is needed only if staged
    // results remain from a settled series.
    if (result.kind() != ReadyResultAcknowledgeResult::Kind::removed) {
        return true;
    }
    return hasLeftovers && settled;
}

std::string ReadyResultReplayPolicy::sizeDetails(std::string_view transcript, std::size_t audioBytes) {
    return "text_chars=" + std::to_string(unicode::graphemeCount(transcript)) +
           " audio_bytes=" + std::to_string(audioBytes);
}

} // namespace orvane
