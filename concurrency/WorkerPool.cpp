#include "concurrency/WorkerPool.h"

#include "concurrency/Sequence.h"

#include <algorithm>
#include <cassert>

namespace orvane::concurrency {

namespace {
thread_local bool tIsWorker = false;
// The pool whose worker this thread is.
thread_local const WorkerPool* tWorkerOf = nullptr;
// While a worker fires timers, the work they put in line is the next it takes itself: nobody else is woken for it.
thread_local bool tFiringTimers = false;
} // namespace

std::size_t WorkerPool::defaultThreadCount() {
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t threadCount, Duration backupDelay) : backupDelay_(backupDelay) {
    workers_.reserve(threadCount);
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        workers_.push_back(std::make_unique<Worker>());
        threads_.emplace_back([this, worker = workers_.back().get()] { workerLoop(*worker); });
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
        if (wakeWorker && !tFiringTimers)
            worker = takeIdleLocked();
    }
    if (worker)
        worker->wake.notify_one();
}

void WorkerPool::scheduleTimer(Duration delay, Cancellable handle, Work fire, const void* owner) {
    const auto due = std::chrono::steady_clock::now() + std::max(delay, Duration::zero());
    Worker* worker = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        const auto it =
            timers_.emplace(TimerKey{due, nextTimerSequence_++}, Timer{std::move(fire), std::move(handle), owner})
                .first;
        if (it == timers_.begin()) {
            // A new earliest deadline: the timekeeper waits for it instead, or an idle worker becomes the timekeeper.
            if (timekeeper_) {
                timekeeper_->deadlineChanged = true;
                worker = timekeeper_;
            } else if (tWorkerOf != this || due - std::chrono::steady_clock::now() < kTimekeeperHandOver) {
                worker = takeIdleLocked();
            }
            // Otherwise a worker of this pool set it (a repeating timer arming its next firing): it keeps the time
            // itself once its item is done, as it would hand over a timer falling due sooner.
        }
    }
    if (worker)
        worker->wake.notify_one();
}

void WorkerPool::dropTimers(const void* owner) {
    std::map<TimerKey, Timer> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.owner == owner)
            dropped.insert(timers_.extract(it++));
        else
            ++it;
    }
}

void WorkerPool::shutdown() {
    assert(!isWorkerThread() && "a worker cannot stop its own pool");
    std::deque<std::shared_ptr<Sequence>> abandoned;
    std::map<TimerKey, Timer> unfired;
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
    unfired.swap(timers_);
}

bool WorkerPool::isWorkerThread() {
    return tIsWorker;
}

WorkerPool::Worker* WorkerPool::takeIdleLocked() {
    if (idle_.empty())
        return nullptr;
    // The timekeeper and the backup go on keeping time while another worker is idle.
    auto it = std::find_if(idle_.rbegin(), idle_.rend(), [&](Worker* w) { return w != timekeeper_ && w != backup_; });
    Worker* worker = it != idle_.rend() ? *it : idle_.back();
    idle_.erase(std::find(idle_.begin(), idle_.end(), worker));
    worker->woken = true;
    if (worker == timekeeper_)
        timekeeper_ = nullptr;
    if (worker == backup_)
        backup_ = nullptr;
    return worker;
}

bool WorkerPool::waitLocked(Worker& self, std::unique_lock<std::mutex>& lock) {
    // Whoever wakes this worker for work takes it off the idle list first.
    self.woken = false;
    idle_.push_back(&self);
    if (!timers_.empty() && timekeeper_ != nullptr && backup_ == nullptr) {
        backup_ = &self;
        // No later than the backup delay from now either: a timer set earlier than those it knew of wakes no backup.
        const auto late = std::min(timers_.begin()->first.first, std::chrono::steady_clock::now()) + backupDelay_;
        self.wake.wait_until(lock, late, [&] { return self.woken || stopping_; });
        if (!self.woken)
            idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
        if (backup_ == &self)
            backup_ = nullptr;
        return !stopping_;
    }
    if (timers_.empty() || timekeeper_ != nullptr) {
        self.wake.wait(lock, [&] { return self.woken || stopping_; });
        return !stopping_;
    }
    timekeeper_ = &self;
    self.deadlineChanged = false;
    // Timers are pending and nobody backs the timekeeper up: a worker idle without a deadline is woken to be the
    // backup.
    if (backup_ == nullptr) {
        const auto other = std::find_if(idle_.begin(), idle_.end(), [&](Worker* w) { return w != &self; });
        if (other != idle_.end()) {
            Worker* backup = *other;
            idle_.erase(other);
            backup->woken = true;
            backup->wake.notify_one();
        }
    }
    const auto due = timers_.begin()->first.first; // a copy: the timer may be dropped meanwhile
    self.wake.wait_until(lock, due, [&] { return self.woken || self.deadlineChanged || stopping_; });
    if (!self.woken)
        idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
    if (timekeeper_ == &self)
        timekeeper_ = nullptr;
    return !stopping_;
}

void WorkerPool::fireDueTimersLocked(std::unique_lock<std::mutex>& lock) {
    while (!stopping_ && !timers_.empty()) {
        const auto first = timers_.begin();
        const bool cancelled = first->second.handle.isCancelled();
        if (!cancelled && first->first.first > std::chrono::steady_clock::now())
            return;
        auto timer = std::move(timers_.extract(first).mapped());
        lock.unlock();
        if (!cancelled) {
            tFiringTimers = true;
            timer.fire();
            tFiringTimers = false;
        }
        timer = Timer{}; // destroy captures outside the lock
        lock.lock();
    }
}

void WorkerPool::workerLoop(Worker& self) {
    tIsWorker = true;
    tWorkerOf = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        // What falls due goes in line first; this worker then takes it without waking another.
        fireDueTimersLocked(lock);
        if (stopping_)
            return;
        if (line_.empty()) {
            if (!waitLocked(self, lock))
                return;
            continue;
        }
        auto sequence = std::move(line_.front());
        line_.pop_front();
        // More in line than this worker takes (a worker puts its sequence back without waking anyone): an idle
        // worker helps. So does one when nobody keeps time while this worker runs and a timer falls due soon.
        Worker* next = line_.empty() ? nullptr : takeIdleLocked();
        if (!next && timekeeper_ == nullptr && !timers_.empty() &&
            timers_.begin()->first.first - std::chrono::steady_clock::now() < kTimekeeperHandOver)
            next = takeIdleLocked();
        lock.unlock();
        if (next)
            next->wake.notify_one();
        sequence->runNext();
        sequence.reset();
        lock.lock();
    }
}

} // namespace orvane::concurrency
