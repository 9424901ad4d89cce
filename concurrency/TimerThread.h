#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Executor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace orvane::concurrency {

// One thread that waits for the deadlines of every serial queue's delayed work and hands each item to its queue when
// it falls due. The thread starts with the first timer.
class TimerThread {
public:
    TimerThread() = default;
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    // Calls `fire` on the timer thread once `delay` has passed, unless `handle` is cancelled first. Timers falling due
    // together fire in the order they were scheduled. `owner` tags the timer for `dropOwner`.
    void schedule(Duration delay, Cancellable handle, Work fire, const void* owner);
    // Discards the owner's timers that have not fired yet.
    void dropOwner(const void* owner);
    // Stops the thread; timers not yet fired never fire.
    void shutdown();

private:
    struct Timer {
        Work fire;
        Cancellable handle;
        const void* owner;
    };
    using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

    void loop();

    std::mutex mutex_;
    // Notified with the mutex held, like every wake-up of the runtime.
    std::condition_variable wake_;
    std::map<Key, Timer> timers_;
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace orvane::concurrency
