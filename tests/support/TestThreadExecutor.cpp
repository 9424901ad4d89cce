/*
 * Queues work in a map keyed by due time on the executor's real continuous clock plus a sequence
 * number, and runs it only when the test's thread calls runDueWork or runUntil. postAfter inserts
 * under the mutex and wakes any waiter. waitForDueWork sleeps on the condition variable until the
 * earliest item is due or the limit passes, and runUntil alternates running what is due with such
 * waits. runningOn_ holds the running thread's id only while an item runs, so isCurrent is true
 * only inside work.
 */
#include "tests/support/TestThreadExecutor.h"

#include <algorithm>

namespace orvane::testsupport {

using concurrency::Duration;
using SteadyClock = std::chrono::steady_clock;

void TestThreadExecutor::post(concurrency::Work work, std::source_location) {
    postAfter(Duration::zero(), std::move(work));
}

concurrency::Cancellable TestThreadExecutor::postAfter(Duration delay, concurrency::Work work, std::source_location) {
    auto handle = concurrency::Cancellable::make();
    {
        std::lock_guard lock(mutex_);
        // A negative delay counts as zero. The sequence number breaks ties, so two items due at
        // the same instant run in the order they were posted.
        auto due = clocks_.continuousNow() + std::max(delay, Duration::zero());
        items_.emplace(Key{due, nextSequence_++}, Item{std::move(work), handle});
    }
    // Wakes a waiter whose sleep was sized for a later item, so it can recheck against the new
    // earliest one.
    posted_.notify_all();
    return handle;
}

bool TestThreadExecutor::isCurrent() const {
    std::lock_guard lock(mutex_);
    return runningOn_ == std::this_thread::get_id();
}

bool TestThreadExecutor::hasDueWorkLocked() const {
    return !items_.empty() && items_.begin()->first.first <= clocks_.continuousNow();
}

Duration TestThreadExecutor::idleWaitLocked(Duration limit) const {
    if (items_.empty())
        return limit;
    // The earliest item due in 30 ms with a limit of 100 gives 30 ms, an overdue item gives 0, and
    // one due in 500 ms gives the 100 ms limit.
    return std::clamp(items_.begin()->first.first - clocks_.continuousNow(), Duration::zero(), limit);
}

std::size_t TestThreadExecutor::runDueWork() {
    std::size_t ran = 0;
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (!hasDueWorkLocked())
                return ran;
            // The item leaves the map and the lock is released before it runs, so work may post
            // more work without deadlocking on mutex_.
            item = std::move(items_.begin()->second);
            items_.erase(items_.begin());
            // A cancelled item is dropped and not counted in the result.
            if (item.handle.isCancelled())
                continue;
            runningOn_ = std::this_thread::get_id();
        }
        item.work();
        item.work = nullptr; // the work's captures die before it counts as done
        std::lock_guard lock(mutex_);
        runningOn_ = {};
        ++ran;
    }
}

bool TestThreadExecutor::waitForDueWork(std::chrono::milliseconds limit) {
    auto deadline = SteadyClock::now() + limit;
    std::unique_lock lock(mutex_);
    while (!hasDueWorkLocked()) {
        auto left = deadline - SteadyClock::now();
        if (left <= Duration::zero())
            return false;
        // A due time passing sends no notification, so the sleep is bounded by the earliest item.
        // The loop rechecks after spurious wakeups and after posts.
        posted_.wait_for(lock, idleWaitLocked(left));
    }
    return true;
}

bool TestThreadExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = SteadyClock::now() + limit;
    for (;;) {
        runDueWork();
        if (done())
            return true;
        // Truncating to milliseconds turns a remainder under 1 ms into zero, which ends the loop.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left <= std::chrono::milliseconds::zero() || !waitForDueWork(left))
            return done();
    }
}

} // namespace orvane::testsupport
