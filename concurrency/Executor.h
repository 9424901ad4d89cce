#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"

#include <functional>

namespace orvane::concurrency {

using Work = std::move_only_function<void()>;

// A place where work runs one item at a time, in FIFO order for immediate work and in deadline order (FIFO within a
// deadline) for delayed work. Posting is thread-safe.
class Executor {
public:
    virtual ~Executor() = default;

    virtual void post(Work work) = 0;
    // Runs `work` once `delay` has passed on the continuous clock, unless the handle is cancelled first.
    virtual Cancellable postAfter(Duration delay, Work work) = 0;
    // True while the calling code runs on this executor.
    virtual bool isCurrent() const = 0;
    virtual Clocks& clocks() = 0;

    // Runs `tick` every `interval` (first after one interval) until the handle is cancelled. `leeway` lets the
    // executor fire up to that much late to coalesce wake-ups; virtual time always fires on the deadline.
    Cancellable scheduleRepeating(Duration interval, std::function<void()> tick, Duration leeway = Duration::zero());
};

} // namespace orvane::concurrency
