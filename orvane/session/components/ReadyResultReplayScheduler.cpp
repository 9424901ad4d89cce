/*
 * Drives replays of the store's ready-result outbox through phase_, lease_, retryAttempt_,
 * rerunRequested_ and hasLeftovers_. request asks ReadyResultReplayPolicy what a trigger means,
 * and run spawns runTask on the main executor. finish records leftovers, then reruns, schedules
 * retryWake after the next delay, or settles. Tasks hold only weak pointers, and both finish and
 * retryWake compare their carried lease with the current one, so work for a replaced account is
 * dropped.
 */
#include "orvane/session/components/ReadyResultReplayScheduler.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/rules/ReadyResultReplayPolicy.h"

#include <cassert>

namespace orvane {

std::shared_ptr<ReadyResultReplayScheduler>
ReadyResultReplayScheduler::make(concurrency::Runtime& runtime, DictationHistoryStore& historyStore, Trace trace) {
    return std::shared_ptr<ReadyResultReplayScheduler>(
        new ReadyResultReplayScheduler(runtime, historyStore, std::move(trace)));
}

ReadyResultReplayScheduler::ReadyResultReplayScheduler(concurrency::Runtime& runtime,
                                                       DictationHistoryStore& historyStore, Trace trace)
    : runtime_(runtime), historyStore_(historyStore), trace_(std::move(trace)) {}

ReadyResultReplayScheduler::~ReadyResultReplayScheduler() {
    // A sleeping retry is woken by its cancellation and ends at once instead of lingering on the executor.
    cancelRetry();
}

void ReadyResultReplayScheduler::request(ReadyResultReplayTrigger trigger) {
    assert(runtime_.main().isCurrent());
    const auto lease = historyStore_.currentWriteLease();
    // No mounted account means no write lease: the trigger is dropped and no state changes.
    if (!lease) {
        return;
    }
    using Step = ReadyResultReplayPolicy::RequestStep;
    // The policy sees only whether this is the series' lease and whether a run is in progress.
    // markRerun leaves the current run alone and lets finish start one more.
    switch (ReadyResultReplayPolicy::requestStep(trigger, lease_ == lease, phase_ == ReadyResultReplayPhase::running)) {
    case Step::ignore:
        return;
    case Step::markRerun:
        rerunRequested_ = true;
        return;
    case Step::continueSeries:
        break;
    case Step::restartSeries:
        cancelRetry();
        retryAttempt_ = 0;
        break;
    // A new lease starts from clean counters, so leftovers and retries of the previous account
    // never carry over.
    case Step::startNewSeries:
        cancelRetry();
        lease_ = lease;
        retryAttempt_ = 0;
        rerunRequested_ = false;
        hasLeftovers_ = false;
        break;
    }
    run(*lease);
}

void ReadyResultReplayScheduler::cancelRetry() {
    if (retryTask_) {
        retryTask_->cancel();
        retryTask_.reset();
    }
}

void ReadyResultReplayScheduler::run(const HistoryWriteLease& lease) {
    phase_ = ReadyResultReplayPhase::running;
    if (idleActivityCounters_) {
        idleActivityCounters_->add(TavrinIdleActivityCounters::Counter::readyReplayRuns, 1);
    }
    // The handle is discarded: nothing here cancels a run, and finish judges its result against
    // its lease instead.
    static_cast<void>(runtime_.scope().spawn(runtime_.main(), runTask(weak_from_this(), lease)));
}

concurrency::Task<void> ReadyResultReplayScheduler::runTask(std::weak_ptr<ReadyResultReplayScheduler> weak,
                                                            HistoryWriteLease lease) {
    DictationHistoryStore* store = nullptr;
    // The lock is held only long enough to reach the store and is released before the await, so
    // the scheduler can be destroyed while the outbox is read.
    if (const auto scheduler = weak.lock()) {
        store = &scheduler->historyStore_;
    } else {
        co_return;
    }
    // The store outlives the scheduler; the scheduler itself is not kept alive while the outbox is read.
    const auto result = co_await store->replayReadyResults();
    // A quit during the run: what it found is left for the next launch's replay.
    if (concurrency::isCancelled()) {
        co_return;
    }
    if (const auto scheduler = weak.lock()) {
        scheduler->finish(result, lease);
    }
}

void ReadyResultReplayScheduler::finish(const ReadyResultReplayResult& result, const HistoryWriteLease& lease) {
    // A run for an account or generation that is no longer mounted changes nothing; the next request starts afresh.
    if (historyStore_.currentWriteLease() != lease || lease_ != lease) {
        return;
    }
    const auto report = ReadyResultReplayPolicy::runReport(result);
    if (report.event) {
        trace_(*report.event, report.details);
    }
    hasLeftovers_ = report.leftovers;

    using Step = ReadyResultReplayPolicy::FinishStep;
    // retryAttempt_ indexes retryDelays_; passing the list's size lets the policy tell when all
    // delays are spent.
    switch (ReadyResultReplayPolicy::finishStep(report.leftovers, rerunRequested_,
                                                static_cast<std::size_t>(retryAttempt_), retryDelays_.size())) {
    case Step::rerun:
        rerunRequested_ = false;
        retryAttempt_ = 0;
        run(lease);
        return;
    case Step::scheduleRetry:
        scheduleRetry(lease);
        return;
    case Step::settle:
        phase_ = ReadyResultReplayPhase::settled;
        return;
    }
}

void ReadyResultReplayScheduler::scheduleRetry(const HistoryWriteLease& lease) {
    // The delay is read before the increment, so attempts 0, 1 and 2 wait 30, 120 and 600 seconds;
    // at() throws if the index reaches the list's size.
    const auto delay = retryDelays_.at(static_cast<std::size_t>(retryAttempt_));
    ++retryAttempt_;
    phase_ = ReadyResultReplayPhase::retryScheduled;
    cancelRetry();
    retryTask_ = runtime_.scope().spawn(runtime_.main(), retryWake(weak_from_this(), delay, lease));
}

concurrency::Task<void> ReadyResultReplayScheduler::retryWake(std::weak_ptr<ReadyResultReplayScheduler> weak,
                                                              concurrency::Duration delay, HistoryWriteLease lease) {
    // The sleep ignores cancellation, so cancellation is checked once it returns.
    co_await concurrency::sleepForIgnoringCancellation(delay);
    // A cancelled retry (an unmount, a new series) must not replay.
    if (concurrency::isCancelled()) {
        co_return;
    }
    const auto scheduler = weak.lock();
    if (!scheduler || scheduler->lease_ != lease) {
        co_return;
    }
    // Cleared before request, so isRetryScheduled reads false and a cancelRetry inside request
    // cannot cancel the task that is running it.
    scheduler->retryTask_.reset();
    scheduler->request(ReadyResultReplayTrigger::retryTimer);
}

void ReadyResultReplayScheduler::handleLiveReadyResultAcknowledged(const ReadyResultAcknowledgeResult& result) {
    assert(runtime_.main().isCurrent());
    if (ReadyResultReplayPolicy::replayAfterAcknowledgement(result, hasLeftovers_,
                                                            phase_ == ReadyResultReplayPhase::settled)) {
        request(ReadyResultReplayTrigger::liveResultAcknowledged);
    }
}

// retryAttempt_ is left as it is; the next new series zeroes it.
void ReadyResultReplayScheduler::reset() {
    lease_.reset();
    cancelRetry();
    rerunRequested_ = false;
    hasLeftovers_ = false;
    phase_ = ReadyResultReplayPhase::settled;
}

} // namespace orvane
