/*
 * Turns a Sequence on the shared worker pool plus the shared timer thread into a serial queue.
 * Plain posts go straight into the sequence. Delayed work and timer firings wait on the timer
 * thread, registered with the sequence as owner, and then enter the sequence, checking their
 * handle only when the item actually runs. `sync` picks its path by the calling thread.
 * Destruction closes the sequence before dropping its timers.
 */
#include "concurrency/PooledSerialQueue.h"

#include "concurrency/Sequence.h"
#include "concurrency/TimerThread.h"
#include "concurrency/WorkerPool.h"

#include <future>

namespace orvane::concurrency {

PooledSerialQueue::PooledSerialQueue(std::shared_ptr<WorkerPool> pool, std::shared_ptr<TimerThread> timers,
                                     std::string label)
    : pool_(std::move(pool)), timers_(std::move(timers)), sequence_(std::make_shared<Sequence>(pool_)),
      label_(std::move(label)) {}

PooledSerialQueue::~PooledSerialQueue() {
    // Closing drops pending items and waits for an item running on another thread, so no item of
    // this queue runs once destruction continues.
    sequence_->close();
    timers_->dropOwner(sequence_.get());
}

void PooledSerialQueue::post(Work work, std::source_location) {
    sequence_->post(std::move(work));
}

Cancellable PooledSerialQueue::postAfter(Duration delay, Work work, std::source_location) {
    auto handle = Cancellable::make();
    timers_->schedule(
        delay, Duration::zero(), handle,
        [sequence = sequence_, work = std::move(work), handle]() mutable {
            sequence->post([work = std::move(work), handle]() mutable {
                // Checked when the item runs, not when the timer fires, so a cancel made while the
                // item waits behind other work still stops it.
                if (!handle.isCancelled())
                    work();
            });
        },
        sequence_.get());
    return handle;
}

void PooledSerialQueue::postTimerFiring(Duration delay, Duration leeway, Work work, Cancellable handle,
                                        std::source_location) {
    timers_->schedule(
        delay, leeway, handle,
        [sequence = sequence_, work = std::move(work), handle]() mutable {
            // Runs on the timer thread itself when the sequence is idle.
            sequence->runHereOrPost([work = std::move(work), handle]() mutable {
                if (!handle.isCancelled())
                    work();
            });
        },
        sequence_.get());
}

bool PooledSerialQueue::isCurrent() const {
    return sequence_->isCurrent();
}

void PooledSerialQueue::sync(Work work) {
    // Own queue: inline, since waiting on oneself deadlocks. Pool worker: takes the sequence on
    // this thread, so no worker blocks waiting for another worker.
    if (sequence_->isCurrent())
        work();
    else if (WorkerPool::isWorkerThread())
        sequence_->runBarrierHere(work);
    else
        syncByWaiting(work);
}

// Other threads wait for the queue's own turn, so the queue's work never runs on the main thread.
void PooledSerialQueue::syncByWaiting(Work& work) {
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference holds because `finished.get()` blocks until the item has set the
    // promise.
    sequence_->post([&work, &done] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    // Rethrows an exception from `work` in the caller.
    finished.get();
}

} // namespace orvane::concurrency
