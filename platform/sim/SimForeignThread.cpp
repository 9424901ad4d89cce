/*
 * Runs posted work on one real thread, ordered by steady-clock due time, with ties broken by post
 * order, and all state guarded by one mutex. The loop sleeps until the first item is due, runs it
 * without the lock, and signals `idle_` whenever nothing is due, which waitUntilIdle waits on. The
 * destructor sets the stop flag and joins, so queued items are never run.
 */
#include "platform/sim/SimForeignThread.h"

namespace orvane::platform::sim {

// `thread_` is declared last, so the thread starts only after the queue, mutex and condition
// variables exist.
SimForeignThread::SimForeignThread() : thread_([this] { run(); }) {}

SimForeignThread::~SimForeignThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SimForeignThread::post(concurrency::Work work, std::source_location where) {
    postAfter(concurrency::Duration::zero(), std::move(work), where);
}

concurrency::Cancellable SimForeignThread::postAfter(concurrency::Duration delay, concurrency::Work work,
                                                     std::source_location) {
    auto handle = concurrency::Cancellable::make();
    {
        std::lock_guard lock(mutex_);
        const auto due = std::chrono::steady_clock::now() + delay;
        items_.emplace(Key{due, nextSequence_++}, Item{std::move(work), handle});
    }
    changed_.notify_all();
    return handle;
}

void SimForeignThread::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] {
        return stopping_ ||
               (!running_ && (items_.empty() || items_.begin()->first.first > std::chrono::steady_clock::now()));
    });
}

void SimForeignThread::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (items_.empty()) {
            idle_.notify_all();
            changed_.wait(lock);
            continue;
        }
        auto first = items_.begin();
        if (first->first.first > std::chrono::steady_clock::now()) {
            idle_.notify_all();
            changed_.wait_until(lock, first->first.first);
            continue;
        }
        {
            auto item = std::move(first->second);
            items_.erase(first);
            running_ = true;
            lock.unlock();
            // Checks cancellation just before running, so an item cancelled after it was dequeued
            // is still skipped.
            if (!item.handle.isCancelled())
                item.work();
        } // the work is destroyed before the lock is taken again: its captures may post
        lock.lock();
        running_ = false;
    }
    idle_.notify_all();
}

} // namespace orvane::platform::sim
