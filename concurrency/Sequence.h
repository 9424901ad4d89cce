#pragma once

#include "concurrency/Executor.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace orvane::concurrency {

class WorkerPool;

// The work of one serial queue on a WorkerPool: FIFO, one item at a time, on whichever worker takes its turn. At most
// one thread owns the sequence at a time: a worker running its next item, or a worker running a barrier inline.
class Sequence : public std::enable_shared_from_this<Sequence> {
public:
    explicit Sequence(std::shared_ptr<WorkerPool> pool) : pool_(std::move(pool)) {}
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    // Dropped once closed.
    void post(Work work);
    // A worker's turn: runs the next item unless another thread owns the sequence.
    void runNext();
    // The barrier for a caller on a pool worker, which must not wait for a turn that needs a worker: takes the
    // sequence as soon as no other thread runs it, runs what was already queued, then `work`, all on the calling
    // thread. Waits only for an item already running elsewhere. `work`'s exception reaches the caller.
    void runBarrierHere(Work& work);
    // For the thread that noticed a timer's deadline: runs `item` here at once when the sequence is idle (no owner,
    // nothing queued), so the firing wakes no worker. Queued behind the rest otherwise, as `post` does; dropped once
    // closed.
    void runHereOrPost(Work item);
    // True while this sequence's work runs on the calling thread.
    bool isCurrent() const;
    // Drops pending work and stops accepting more; waits for an item running on another thread to finish.
    void close();

private:
    class Ownership;

    void runItem(Work& item) noexcept;
    void runBarrier(Work& work);
    void releaseLocked(bool wakeWorker);

    const std::shared_ptr<WorkerPool> pool_;
    std::mutex mutex_;
    // Notified with the mutex held, when the owner lets go and someone waits for it.
    std::condition_variable released_;
    std::deque<Work> items_;
    std::thread::id owner_;
    std::size_t ownerWaiters_ = 0;
    bool inLine_ = false;
    bool closed_ = false;
};

} // namespace orvane::concurrency
