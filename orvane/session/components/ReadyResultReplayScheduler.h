#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/history/HistorySaveResults.h"
#include "orvane/records/HistoryWriteLease.h"
#include "orvane/session/rules/ReadyResultReplayPhase.h"
#include "orvane/session/rules/ReadyResultReplayTrigger.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Runtime;
} // namespace concurrency

class DictationHistoryStore;
class TavrinIdleActivityCounters;

// Replays the mounted account's ready-result outbox into history: one series per write lease, a run at each trigger
// (a mount, a live result acknowledged with work left, the retry timer), one more run when asked during a run, and
// retries after 30, 120 and 600 seconds while results stay behind.
//
// Main-thread confined. Held by a shared pointer; its tasks hold it weakly. A run is never cancelled: its end is judged
// against the lease it started with.
class ReadyResultReplayScheduler : public std::enable_shared_from_this<ReadyResultReplayScheduler> {
public:
    // Records a trace event of the series (no session): event name and details.
    using Trace = std::function<void(std::string_view event, std::string details)>;

    static std::shared_ptr<ReadyResultReplayScheduler> make(concurrency::Runtime& runtime,
                                                            DictationHistoryStore& historyStore, Trace trace);
    ~ReadyResultReplayScheduler();
    ReadyResultReplayScheduler(const ReadyResultReplayScheduler&) = delete;
    ReadyResultReplayScheduler& operator=(const ReadyResultReplayScheduler&) = delete;

    // Where runs are counted among the idle activity; none: not counted.
    void countIdleActivityIn(TavrinIdleActivityCounters* counters) { idleActivityCounters_ = counters; }

    void request(ReadyResultReplayTrigger trigger);
    // The store's acknowledgement hook of live results.
    void handleLiveReadyResultAcknowledged(const ReadyResultAcknowledgeResult& result);
    // The account is going: the series ends, a pending retry is cancelled.
    void reset();

    ReadyResultReplayPhase phase() const { return phase_; }
    bool hasLeftovers() const { return hasLeftovers_; }
    int retryAttempt() const { return retryAttempt_; }
    bool isRetryScheduled() const { return retryTask_.has_value(); }
    const std::optional<HistoryWriteLease>& seriesLease() const { return lease_; }

private:
    ReadyResultReplayScheduler(concurrency::Runtime& runtime, DictationHistoryStore& historyStore, Trace trace);
    void run(const HistoryWriteLease& lease);
    void finish(const ReadyResultReplayResult& result, const HistoryWriteLease& lease);
    void scheduleRetry(const HistoryWriteLease& lease);
    void cancelRetry();
    static concurrency::Task<void> runTask(std::weak_ptr<ReadyResultReplayScheduler> weak, HistoryWriteLease lease);
    static concurrency::Task<void> retryWake(std::weak_ptr<ReadyResultReplayScheduler> weak,
                                             concurrency::Duration delay, HistoryWriteLease lease);

    concurrency::Runtime& runtime_;
    DictationHistoryStore& historyStore_;
    Trace trace_;
    TavrinIdleActivityCounters* idleActivityCounters_ = nullptr;

    std::optional<HistoryWriteLease> lease_;
    ReadyResultReplayPhase phase_ = ReadyResultReplayPhase::settled;
    int retryAttempt_ = 0;
    bool rerunRequested_ = false;
    bool hasLeftovers_ = false;
    std::vector<concurrency::Duration> retryDelays_ = {std::chrono::seconds(30), std::chrono::seconds(120),
                                                       std::chrono::seconds(600)};
    std::optional<concurrency::TaskHandle<void>> retryTask_;
};

} // namespace orvane
