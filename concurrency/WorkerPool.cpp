#include "concurrency/WorkerPool.h"

#include "concurrency/Sequence.h"
#include "concurrency/ThreadName.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <system_error>

namespace orvane::concurrency {

namespace {
thread_local bool tIsWorker = false;
}

std::size_t WorkerPool::defaultThreadCount() {
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t maximumThreads) : maximumThreads_(std::max<std::size_t>(1, maximumThreads)) {
    workers_.reserve(maximumThreads_);
    threads_.reserve(maximumThreads_);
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
            worker = takeOrStartWorkerLocked();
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

std::size_t WorkerPool::startedThreadCount() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

WorkerPool::Worker* WorkerPool::takeOrStartWorkerLocked() {
    if (line_.size() <= onTheirWay_)
        return nullptr;
    if (idle_.empty()) {
        if (threads_.size() < maximumThreads_)
            startWorkerLocked();
        return nullptr;
    }
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->onItsWay = true;
    ++onTheirWay_;
    return worker;
}

void WorkerPool::arrivedLocked(Worker& self) {
    if (!self.onItsWay)
        return;
    self.onItsWay = false;
    --onTheirWay_;
}

// A thread the system refuses is not fatal while another worker exists: the work waits for that one. With none,
// nothing could ever run it, and the failure ends the process as an item's would.
void WorkerPool::startWorkerLocked() {
    workers_.push_back(std::make_unique<Worker>());
    try {
        threads_.emplace_back([this, worker = workers_.back().get()] {
            nameCurrentThread("worker");
            workerLoop(*worker);
        });
    } catch (const std::system_error&) {
        workers_.pop_back();
        if (threads_.empty())
            std::terminate();
        return;
    }
    ++onTheirWay_;
}

void WorkerPool::workerLoop(Worker& self) {
    tIsWorker = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (line_.empty() && !stopping_) {
            // Woken for work another worker took meanwhile: idle again. Whoever wakes this worker takes it off the
            // idle list first.
            arrivedLocked(self);
            idle_.push_back(&self);
            self.wake.wait(lock, [&] { return self.onItsWay || stopping_; });
        }
        if (stopping_)
            return;
        arrivedLocked(self);
        auto sequence = std::move(line_.front());
        line_.pop_front();
        // More in line than this worker takes (a worker puts its sequence back without waking anyone): an idle
        // worker helps, or a new one while below the maximum, as for work put in line with a wake-up.
        Worker* next = line_.empty() ? nullptr : takeOrStartWorkerLocked();
        lock.unlock();
        if (next)
            next->wake.notify_one();
        sequence->runNext();
        sequence.reset();
        lock.lock();
    }
}

} // namespace orvane::concurrency
