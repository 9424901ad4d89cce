#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::concurrency {

class Sequence;

// A bounded set of threads shared by every serial queue of a runtime. Queues are sequences of work: a worker takes the
// first sequence in line, runs its next item and puts it back in line if it has more, so queues take turns and an idle
// queue costs no thread.
//
// Threads start on demand: work put in line goes to an idle worker, and only when none is idle does a new one start,
// up to the maximum; beyond it the work waits for a worker to come back. A started worker stays until shutdown (an
// idle one costs no wake-up, retiring it on a timer would), so a process that never had much work at once keeps few.
class WorkerPool {
public:
    // At least two threads: a queue blocked in a long item must not stall every other queue.
    static std::size_t defaultThreadCount();

    explicit WorkerPool(std::size_t maximumThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t maximumThreadCount() const { return maximumThreads_; }
    std::size_t startedThreadCount();

    // Puts a sequence with work in line. A worker that puts back the sequence it just ran passes `wakeWorker` false:
    // it comes back for the line itself. Ignored after shutdown. The caller keeps the pool alive during the call: the
    // wake-up is delivered after the lock is released.
    void schedule(std::shared_ptr<Sequence> sequence, bool wakeWorker = true);

    // Lets running items finish, then stops and joins the workers; work still in line never runs.
    void shutdown();

    // True on a worker of any pool: such a thread must never block on work that needs a worker to run.
    static bool isWorkerThread();

private:
    struct Worker {
        std::condition_variable wake;
        // Woken or just started, and not yet back at the line: counted in `onTheirWay_`.
        bool onItsWay = true;
    };

    void workerLoop(Worker& self);
    // For the line's work that no worker on its way will take: an idle worker to wake (taken off the idle list), or
    // null after starting a new one, when at the maximum, or when enough are on their way already.
    Worker* takeOrStartWorkerLocked();
    void startWorkerLocked();
    void arrivedLocked(Worker& self);

    const std::size_t maximumThreads_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Sequence>> line_;
    // Last idle first: the worker that just went idle is the likeliest to still be on a core with a warm cache.
    std::vector<Worker*> idle_;
    // Workers woken or started for the line that have not reached it yet: each will take one sequence.
    std::size_t onTheirWay_ = 0;
    bool stopping_ = false;
    // Grown under the mutex while not stopping; shutdown reads them once stopping, when nothing grows them any more.
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
};

} // namespace orvane::concurrency
