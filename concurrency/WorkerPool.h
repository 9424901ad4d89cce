#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Executor.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::concurrency {

class Sequence;

// A fixed set of threads shared by every serial queue of a runtime. Queues are sequences of work: a worker takes the
// first sequence in line, runs its next item and puts it back in line if it has more, so queues take turns and an idle
// queue costs no thread. The queues' delayed work waits here too: one idle worker (the timekeeper) sleeps until the
// earliest deadline, fires what falls due and runs the work that puts in line itself, so an idle application's timer
// costs one wake-up rather than one of a timer thread and another of the worker it hands the work to. While it runs
// that work, an idle worker takes over the timekeeping if another timer falls due within `kTimekeeperHandOver`; a
// later one waits for it to come back. So that an item running long cannot hold back a timer for longer than
// the backup delay (`kBackupDelay` unless the pool is given another), another idle worker (the backup) wakes that long
// after it went idle while timers are pending.
class WorkerPool {
public:
    // At least two threads: a queue blocked in a long item must not stall every other queue.
    static std::size_t defaultThreadCount();
    static constexpr std::chrono::milliseconds kTimekeeperHandOver{250};
    static constexpr std::chrono::seconds kBackupDelay{10};

    explicit WorkerPool(std::size_t threadCount, Duration backupDelay = kBackupDelay);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t threadCount() const { return threads_.size(); }

    // Puts a sequence with work in line. A worker that puts back the sequence it just ran passes `wakeWorker` false:
    // it comes back for the line itself. Ignored after shutdown. The caller keeps the pool alive during the call: the
    // wake-up is delivered after the lock is released.
    void schedule(std::shared_ptr<Sequence> sequence, bool wakeWorker = true);

    // Calls `fire` on a worker once `delay` has passed, unless `handle` is cancelled first. Timers falling due together
    // fire in the order they were scheduled. `owner` tags the timer for `dropTimers`. Ignored after shutdown.
    void scheduleTimer(Duration delay, Cancellable handle, Work fire, const void* owner);
    // Discards the owner's timers that have not fired yet.
    void dropTimers(const void* owner);

    // Lets running items finish, then stops and joins the workers; work still in line and timers not yet fired never
    // run.
    void shutdown();

    // True on a worker of any pool: such a thread must never block on work that needs a worker to run.
    static bool isWorkerThread();

private:
    struct Worker {
        std::condition_variable wake;
        bool woken = false;           // set by whoever takes the worker off the idle list
        bool deadlineChanged = false; // set when the timekeeper has an earlier timer to wait for
    };

    struct Timer {
        Work fire;
        Cancellable handle;
        const void* owner;
    };
    using TimerKey = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    void workerLoop(Worker& self);
    // Waits, as an idle worker, for work in line (and, as the timekeeper, for the earliest timer to fall due). False
    // once the pool stops.
    bool waitLocked(Worker& self, std::unique_lock<std::mutex>& lock);
    // Fires the timers that have fallen due and drops the cancelled ones at the front; unlocks while each fires.
    void fireDueTimersLocked(std::unique_lock<std::mutex>& lock);
    Worker* takeIdleLocked();

    std::mutex mutex_;
    std::deque<std::shared_ptr<Sequence>> line_;
    std::map<TimerKey, Timer> timers_;
    std::uint64_t nextTimerSequence_ = 0;
    // The idle worker waiting for the earliest timer; none when no timer is pending or no worker waits for it.
    Worker* timekeeper_ = nullptr;
    // The idle worker waiting for the backup delay.
    Worker* backup_ = nullptr;
    const Duration backupDelay_;
    // Last idle first: the worker that just went idle is the likeliest to still be on a core with a warm cache.
    std::vector<Worker*> idle_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
};

} // namespace orvane::concurrency
