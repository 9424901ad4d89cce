#include "concurrency/Executor.h"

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

    // Each firing schedules the next one; the chain ends at the first firing after cancellation.
    void arm() {
        executor.postAfter(
            interval,
            [self = shared_from_this()] {
                if (self->handle.isCancelled())
                    return;
                self->tick();
                if (!self->handle.isCancelled())
                    self->arm();
            },
            where);
    }
};

} // namespace

Cancellable Executor::scheduleRepeating(Duration interval, std::function<void()> tick, Duration leeway,
                                        std::source_location where) {
    auto handle = Cancellable::make();
    if (interval <= Duration::zero())
        interval = Duration(1);
    std::make_shared<RepeatingTimer>(*this, interval, leeway, std::move(tick), handle, where)->arm();
    return handle;
}

} // namespace orvane::concurrency
