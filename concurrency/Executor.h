#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"

#include <functional>
#include <source_location>

namespace orvane::concurrency {

using Work = std::move_only_function<void()>;

// A place where work runs one item at a time, in FIFO order for immediate work and in deadline order (FIFO within a
// deadline) for delayed work. Posting is thread-safe. Every post carries the place it was posted from, so virtual time
// can say what a stuck test is still waiting for; real executors may ignore it.
class Executor {
public:
    virtual ~Executor() = default;

    virtual void post(Work work, std::source_location where = std::source_location::current()) = 0;
    // Runs `work` once `delay` has passed on the continuous clock, unless the handle is cancelled first.
    virtual Cancellable postAfter(Duration delay, Work work,
                                  std::source_location where = std::source_location::current()) = 0;
    // True while the calling code runs on this executor.
    virtual bool isCurrent() const = 0;
    virtual Clocks& clocks() = 0;

    // Runs `tick` every `interval` (first after one interval) until the handle is cancelled. `leeway` lets the
    // executor fire up to that much late to coalesce wake-ups; virtual time always fires on the deadline.
    Cancellable scheduleRepeating(Duration interval, std::function<void()> tick, Duration leeway = Duration::zero(),
                                  std::source_location where = std::source_location::current());
};

} // namespace orvane::concurrency
