#pragma once

#include "concurrency/RealClocks.h"
#include "concurrency/SerialQueue.h"
#include "concurrency/TimerFiring.h"

#include <memory>
#include <string>

namespace orvane::concurrency {

class Sequence;
class TimerThread;
class WorkerPool;

// A serial queue of the real-time runtime: a sequence on the shared worker pool, its delayed work on the shared timer
// thread. Dropping the queue drops its pending work and waits for an item running elsewhere to finish. It may outlive
// the runtime; its work then no longer runs (so nothing may wait on it with `sync`).
class PooledSerialQueue final : public SerialQueue, public TimerFiring {
public:
    PooledSerialQueue(std::shared_ptr<WorkerPool> pool, std::shared_ptr<TimerThread> timers, std::string label);
    ~PooledSerialQueue() override;

    const std::string& label() const override { return label_; }
    void post(Work work, std::source_location where = std::source_location::current()) override;
    Cancellable postAfter(Duration delay, Work work,
                          std::source_location where = std::source_location::current()) override;
    // Fired on the timer thread itself when the queue is idle, so the tick wakes no worker.
    void postTimerFiring(Duration delay, Duration leeway, Work work, Cancellable handle,
                         std::source_location where) override;
    bool isCurrent() const override;
    Clocks& clocks() override { return clocks_; }
    void sync(Work work) override;

private:
    void syncByWaiting(Work& work);

    std::shared_ptr<WorkerPool> pool_;
    std::shared_ptr<TimerThread> timers_;
    std::shared_ptr<Sequence> sequence_;
    std::string label_;
    RealClocks clocks_;
};

} // namespace orvane::concurrency
