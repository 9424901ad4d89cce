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

// A fixed set of threads shared by every serial queue of a runtime. Queues are sequences of work: a worker takes the
// first sequence in line, runs its next item and puts it back in line if it has more, so queues take turns and an idle
// queue costs no thread.
class WorkerPool {
public:
    // At least two threads: a queue blocked in a long item must not stall every other queue.
    static std::size_t defaultThreadCount();

    explicit WorkerPool(std::size_t threadCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t threadCount() const { return threads_.size(); }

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
        bool woken = false; // set by whoever takes the worker off the idle list
    };

    void workerLoop(Worker& self);
    Worker* takeIdleLocked();

    std::mutex mutex_;
    std::deque<std::shared_ptr<Sequence>> line_;
    // Last idle first: the worker that just went idle is the likeliest to still be on a core with a warm cache.
    std::vector<Worker*> idle_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
};

} // namespace orvane::concurrency
