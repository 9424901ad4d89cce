#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"

#include <functional>
#include <memory>
#include <mutex>

namespace orvane {
namespace concurrency {
class Executor;
}

// A one-shot deadline for a launch stage: the handler runs once on the given queue after the delay, unless the
// watchdog is disarmed first. Armed on a queue off the main thread, it fires even while the main thread is stuck.
// Firing and disarming exclude each other under one lock: once a disarm has returned the handler never runs, and
// the handler itself runs outside the lock. Letting go of the last reference disarms it; a spent watchdog is never
// re-armed. Thread-safe.
class AppLaunchDeadlineWatchdog : public std::enable_shared_from_this<AppLaunchDeadlineWatchdog> {
public:
    using Handler = std::function<void()>;

    // A negative delay counts as zero.
    static std::shared_ptr<AppLaunchDeadlineWatchdog> arm(concurrency::Executor& queue, Handler handler,
                                                          concurrency::Duration delay);
    ~AppLaunchDeadlineWatchdog();
    AppLaunchDeadlineWatchdog(const AppLaunchDeadlineWatchdog&) = delete;
    AppLaunchDeadlineWatchdog& operator=(const AppLaunchDeadlineWatchdog&) = delete;

    void disarm();
    bool isArmed() const;

private:
    struct Token {};

public:
    explicit AppLaunchDeadlineWatchdog(Token) {}

private:
    void fire();

    mutable std::mutex stateLock_;
    bool isArmed_ = false;
    concurrency::Cancellable workItem_;
    Handler handler_;
};

} // namespace orvane
