#pragma once

#include "concurrency/MainExecutor.h"
#include "concurrency/TimerFiring.h"

#include <atomic>
#include <memory>
#include <thread>

namespace orvane::concurrency {

// The runtime's own main loop: a FIFO of work and a list of timers, run by whichever thread calls `run()`. Until the
// loop first runs, the thread that created it counts as the main thread.
class RealMainLoop final : public MainExecutor, public TimerFiring {
public:
    explicit RealMainLoop(Clocks& clocks);
    ~RealMainLoop() override;

    void post(Work work, std::source_location where = std::source_location::current()) override;
    Cancellable postAfter(Duration delay, Work work,
                          std::source_location where = std::source_location::current()) override;
    // Fired up to `leeway` late, with whatever wakes the loop first once it is due.
    void postTimerFiring(Duration delay, Duration leeway, Work work, Cancellable handle,
                         std::source_location where) override;
    bool isCurrent() const override { return std::this_thread::get_id() == thread_.load(); }
    Clocks& clocks() override { return clocks_; }

    // Runs work until `stop()`; returns with the stop flag cleared so the loop can be run again.
    void run() override;
    void stop() override;

private:
    // Shared with every poster until its wake-up is delivered: once the work is queued the loop may run it and its
    // owner destroy the loop while the poster still has to signal.
    struct State;

    Clocks& clocks_;
    std::atomic<std::thread::id> thread_;
    std::shared_ptr<State> state_;
};

} // namespace orvane::concurrency
