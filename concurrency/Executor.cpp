#include "concurrency/Executor.h"

#include "concurrency/TimerFiring.h"

#include <algorithm>
#include <memory>

namespace orvane::concurrency {

namespace {

struct RepeatingTimer : std::enable_shared_from_this<RepeatingTimer> {
    Executor& executor;
    Duration interval;
    Duration leeway;
    std::function<void()> tick;
    Cancellable handle;
    std::source_location where;

    RepeatingTimer(Executor& e, Duration i, Duration l, std::function<void()> t, Cancellable h, std::source_location w)
        : executor(e), interval(i), leeway(l), tick(std::move(t)), handle(std::move(h)), where(w) {}

    // Each firing sets the next one. An executor that fires timers itself gets the timer's own handle, so cancelling
    // the timer cancels the firing that is pending; elsewhere that firing finds the timer cancelled and does nothing.
    void arm(ContinuousInstant due) {
        const auto delay = due - executor.clocks().continuousNow();
        Work work = [self = shared_from_this(), due] { self->fire(due); };
        if (auto* firing = dynamic_cast<TimerFiring*>(&executor))
            firing->postTimerFiring(delay, leeway, std::move(work), handle, where);
        else
            executor.postAfter(delay, std::move(work), where);
    }

    void fire(ContinuousInstant due) {
        if (handle.isCancelled())
            return;
        tick();
        if (handle.isCancelled())
            return;
        // The next deadline on the grid after now: a late tick neither shifts the grid nor fires in a burst.
        const auto late = executor.clocks().continuousNow() - due;
        const auto missed = late > Duration::zero() ? late / interval : 0;
        arm(due + interval * (missed + 1));
    }
};

} // namespace

Cancellable Executor::scheduleRepeating(Duration interval, std::function<void()> tick, Duration leeway,
                                        std::source_location where) {
    auto handle = Cancellable::make();
    if (interval <= Duration::zero())
        interval = Duration(1);
    std::make_shared<RepeatingTimer>(*this, interval, std::max(leeway, Duration::zero()), std::move(tick), handle,
                                     where)
        ->arm(clocks().continuousNow() + interval);
    return handle;
}

} // namespace orvane::concurrency
