#pragma once

#include "concurrency/Executor.h"

namespace orvane::concurrency {

// How an executor fires the ticks of a repeating timer (Executor::scheduleRepeating) when it offers more than a
// delayed post. A tick is small, so the executor may run it on whichever thread noticed the deadline instead of
// handing it over, and fire it up to `leeway` late to share that wake-up with other timers. The firing carries the
// timer's own handle: once the timer is cancelled the firing never runs, and the executor drops it the next time it
// looks for the timer it has to wake for, so that it does not wake for it.
class TimerFiring {
public:
    virtual void postTimerFiring(Duration delay, Duration leeway, Work work, Cancellable handle,
                                 std::source_location where) = 0;

protected:
    ~TimerFiring() = default;
};

} // namespace orvane::concurrency
