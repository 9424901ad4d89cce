#include "concurrency/Sequence.h"

#include "concurrency/TaskContext.h"
#include "concurrency/WorkerPool.h"

namespace orvane::concurrency {

namespace {
thread_local const Sequence* tRunning = nullptr;
}

// Marks the calling thread as running a sequence's work, outside any task, for as long as it lives. Nested barriers
// stack: the innermost sequence is the current one.
class Sequence::Ownership {
public:
    explicit Ownership(const Sequence* sequence) : previous_(tRunning), previousTask_(detail::currentTask()) {
        tRunning = sequence;
        detail::setCurrentTask(nullptr);
    }
    ~Ownership() {
        tRunning = previous_;
        detail::setCurrentTask(previousTask_);
    }
    Ownership(const Ownership&) = delete;
    Ownership& operator=(const Ownership&) = delete;

private:
    const Sequence* previous_;
    detail::TaskContext* previousTask_;
};

void Sequence::post(Work work) {
    std::shared_ptr<Sequence> self;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return; // `work` is destroyed after the lock is released
        items_.push_back(std::move(work));
        // An owner puts the sequence back in line itself when it lets go.
        if (inLine_ || owner_ != std::thread::id())
            return;
        inLine_ = true;
        self = shared_from_this();
    }
    // Outside the lock, so the worker it wakes does not wait for it. The copy of the pool keeps it alive until the
    // wake-up is delivered, even if the work runs and its owner drops the queue and the runtime first.
    auto pool = pool_;
    pool->schedule(std::move(self));
}

void Sequence::runNext() {
    std::unique_lock lock(mutex_);
    inLine_ = false;
    if (closed_ || owner_ != std::thread::id() || items_.empty())
        return;
    owner_ = std::this_thread::get_id();
    Work item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    runItem(item);
    item = nullptr; // its captures go while the sequence is still owned: they are part of the item
    lock.lock();
    releaseLocked(false);
}

void Sequence::runHereOrPost(Work item) {
    {
        std::unique_lock lock(mutex_);
        if (closed_)
            return;
        if (owner_ != std::thread::id() || inLine_ || !items_.empty()) {
            lock.unlock();
            post(std::move(item));
            return;
        }
        owner_ = std::this_thread::get_id();
    }
    runItem(item);
    item = nullptr; // its captures go while the sequence is still owned, as on a worker
    std::lock_guard lock(mutex_);
    releaseLocked(true);
}

void Sequence::runBarrierHere(Work& work) {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (owner_ == self) {
        // This sequence's work is further up this thread's stack; waiting for it would wait forever.
        lock.unlock();
        runBarrier(work);
        return;
    }
    ++ownerWaiters_;
    released_.wait(lock, [&] { return owner_ == std::thread::id(); });
    --ownerWaiters_;
    owner_ = self;
    struct Release {
        Sequence& sequence;
        std::unique_lock<std::mutex>& lock;
        ~Release() {
            if (!lock.owns_lock())
                lock.lock();
            sequence.releaseLocked(true);
        }
    } release{*this, lock};
    for (auto queued = items_.size(); queued > 0 && !items_.empty() && !closed_; --queued) {
        Work item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        runItem(item);
        item = nullptr;
        lock.lock();
    }
    lock.unlock();
    runBarrier(work);
}

bool Sequence::isCurrent() const {
    return tRunning == this;
}

void Sequence::close() {
    std::deque<Work> dropped;
    std::unique_lock lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
    const auto self = std::this_thread::get_id();
    ++ownerWaiters_;
    released_.wait(lock, [&] { return owner_ == std::thread::id() || owner_ == self; });
    --ownerWaiters_;
    lock.unlock();
}

// An item that throws ends the process, as it would on a thread of its own.
void Sequence::runItem(Work& item) noexcept {
    Ownership ownership(this);
    item();
}

void Sequence::runBarrier(Work& work) {
    Ownership ownership(this);
    work();
}

void Sequence::releaseLocked(bool wakeWorker) {
    owner_ = std::thread::id();
    if (!closed_ && !items_.empty() && !inLine_) {
        inLine_ = true;
        pool_->schedule(shared_from_this(), wakeWorker);
    }
    if (ownerWaiters_ > 0)
        released_.notify_all();
}

} // namespace orvane::concurrency
