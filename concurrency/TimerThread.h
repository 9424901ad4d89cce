#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Executor.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace orvane::concurrency {

// One thread that waits for the deadlines of every serial queue's delayed work and fires each timer when it falls
// due. The thread starts with the first timer. It sleeps on a timer descriptor that other threads re-arm, so that
// setting a timer never wakes it: it wakes only when a timer is due.
class TimerThread {
public:
    TimerThread();
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    // Calls `fire` on the timer thread once `delay` has passed and at most `leeway` later, unless `handle` is
    // cancelled first. The thread wakes at the earliest latest-deadline among its live timers and fires every timer
    // then due, so timers whose windows overlap cost one wake-up; a cancelled timer is dropped whenever it would be
    // the one to wake for. Timers fire in deadline order, those falling due together in the order they were
    // scheduled. `owner` tags the timer for `dropOwner`.
    void schedule(Duration delay, Duration leeway, Cancellable handle, Work fire, const void* owner);
    // Discards the owner's timers that have not fired yet.
    void dropOwner(const void* owner);
    // Stops the thread; timers not yet fired never fire.
    void shutdown();

private:
    using Instant = std::chrono::steady_clock::time_point;
    using Key = std::pair<Instant, std::uint64_t>;
    struct Timer {
        Work fire;
        Cancellable handle;
        const void* owner = nullptr;
        Instant latest;
    };

    void loop();
    void eraseLocked(std::map<Key, Timer>::iterator it, std::map<Key, Timer>& into);
    // Drops the cancelled timers that would set the wake-up into `into`, then points the timer descriptor at the
    // earliest latest-deadline, or disarms it; no system call when it already does.
    void rearmLocked(std::map<Key, Timer>& into);
    void waitForEvent();

    std::mutex mutex_;
    // By deadline, then by scheduling order: the firing order.
    std::map<Key, Timer> timers_;
    // The same timers by (latest deadline, sequence), with their deadline: the wake-up time.
    std::map<Key, Instant> latest_;
    std::optional<Instant> armedFor_;
    // The number of timers at which the cancelled ones are swept out (see schedule).
    std::size_t sweepAt_ = kFirstSweep;
    static constexpr std::size_t kFirstSweep = 64;
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    int timerDescriptor_ = -1;
    int stopDescriptor_ = -1;
    std::thread thread_;
};

} // namespace orvane::concurrency
