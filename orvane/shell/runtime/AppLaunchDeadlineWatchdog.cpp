/*
 * Runs a launch-stage handler once after a delay: arm stores the handler and posts a delayed task
 * holding only a weak reference, while fire and disarm both clear the armed flag under stateLock_,
 * and whichever gets there first decides whether the handler runs.
 */
#include "orvane/shell/runtime/AppLaunchDeadlineWatchdog.h"

#include "concurrency/Executor.h"

#include <algorithm>
#include <utility>

namespace orvane {

std::shared_ptr<AppLaunchDeadlineWatchdog> AppLaunchDeadlineWatchdog::arm(concurrency::Executor& queue, Handler handler,
                                                                          concurrency::Duration delay) {
    auto watchdog = std::make_shared<AppLaunchDeadlineWatchdog>(Token{});
    std::weak_ptr<AppLaunchDeadlineWatchdog> weak = watchdog;
    // The lock is held while posting, so even a zero-delay task cannot fire before the handler and
    // work item are stored.
    std::lock_guard lock(watchdog->stateLock_);
    watchdog->handler_ = std::move(handler);
    watchdog->isArmed_ = true;
    // A watchdog released before the deadline turns the posted task into a no-op.
    watchdog->workItem_ = queue.postAfter(std::max(delay, concurrency::Duration::zero()), [weak] {
        if (auto self = weak.lock())
            self->fire();
    });
    return watchdog;
}

AppLaunchDeadlineWatchdog::~AppLaunchDeadlineWatchdog() {
    disarm();
}

void AppLaunchDeadlineWatchdog::fire() {
    Handler handler;
    {
        std::lock_guard lock(stateLock_);
        if (!isArmed_)
            return;
        isArmed_ = false;
        workItem_ = {};
        handler = std::move(handler_);
    }
    handler();
}

void AppLaunchDeadlineWatchdog::disarm() {
    concurrency::Cancellable workItem;
    {
        std::lock_guard lock(stateLock_);
        isArmed_ = false;
        workItem = std::exchange(workItem_, {});
        handler_ = nullptr;
    }
    // Cancelling outside the lock keeps the queue's cancellation from running under stateLock_.
    workItem.cancel();
}

bool AppLaunchDeadlineWatchdog::isArmed() const {
    std::lock_guard lock(stateLock_);
    return isArmed_;
}

} // namespace orvane
