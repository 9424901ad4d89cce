#include "concurrency/TimerThread.h"

#include <algorithm>

namespace orvane::concurrency {

TimerThread::~TimerThread() {
    shutdown();
}

void TimerThread::schedule(Duration delay, Cancellable handle, Work fire, const void* owner) {
    auto due = std::chrono::steady_clock::now() + std::max(delay, Duration::zero());
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    auto it = timers_.emplace(Key{due, nextSequence_++}, Timer{std::move(fire), std::move(handle), owner}).first;
    if (!thread_.joinable())
        thread_ = std::thread([this] { loop(); });
    else if (it == timers_.begin())
        wake_.notify_one();
}

void TimerThread::dropOwner(const void* owner) {
    std::map<Key, Timer> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.owner == owner)
            dropped.insert(timers_.extract(it++));
        else
            ++it;
    }
}

void TimerThread::shutdown() {
    std::map<Key, Timer> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    dropped.swap(timers_);
}

void TimerThread::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // A copy: the timer may be dropped while the thread waits for it.
        const auto due = timers_.begin()->first.first;
        if (due > std::chrono::steady_clock::now()) {
            wake_.wait_until(lock, due);
            continue;
        }
        auto timer = std::move(timers_.extract(timers_.begin()).mapped());
        lock.unlock();
        if (!timer.handle.isCancelled())
            timer.fire();
        timer = Timer{}; // destroy captures outside the lock
        lock.lock();
    }
}

} // namespace orvane::concurrency
