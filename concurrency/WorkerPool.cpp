#include "concurrency/WorkerPool.h"

#include "concurrency/Sequence.h"
#include "concurrency/ThreadName.h"

#include <algorithm>
#include <cassert>

namespace orvane::concurrency {

namespace {
thread_local bool tIsWorker = false;
}

std::size_t WorkerPool::defaultThreadCount() {
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t threadCount) {
    workers_.reserve(threadCount);
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        workers_.push_back(std::make_unique<Worker>());
        threads_.emplace_back([this, worker = workers_.back().get()] {
            nameCurrentThread("worker");
            workerLoop(*worker);
        });
    }
}

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::schedule(std::shared_ptr<Sequence> sequence, bool wakeWorker) {
    Worker* worker = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        line_.push_back(std::move(sequence));
        if (wakeWorker)
            worker = takeIdleLocked();
    }
    if (worker)
        worker->wake.notify_one();
}

void WorkerPool::shutdown() {
    assert(!isWorkerThread() && "a worker cannot stop its own pool");
    std::deque<std::shared_ptr<Sequence>> abandoned;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& worker : workers_)
            worker->wake.notify_one();
    }
    for (auto& thread : threads_)
        if (thread.joinable())
            thread.join();
    std::lock_guard lock(mutex_);
    abandoned.swap(line_);
}

bool WorkerPool::isWorkerThread() {
    return tIsWorker;
}

WorkerPool::Worker* WorkerPool::takeIdleLocked() {
    if (idle_.empty())
        return nullptr;
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->woken = true;
    return worker;
}

void WorkerPool::workerLoop(Worker& self) {
    tIsWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (line_.empty() && !stopping_) {
            // Whoever wakes this worker takes it off the idle list first.
            self.woken = false;
            idle_.push_back(&self);
            self.wake.wait(lock, [&] { return self.woken || stopping_; });
        }
        if (stopping_)
            return;
        auto sequence = std::move(line_.front());
        line_.pop_front();
        // More in line than this worker takes (a worker puts its sequence back without waking anyone): an idle
        // worker helps.
        Worker* next = line_.empty() ? nullptr : takeIdleLocked();
        lock.unlock();
        if (next)
            next->wake.notify_one();
        sequence->runNext();
        sequence.reset();
        lock.lock();
    }
}

} // namespace orvane::concurrency
