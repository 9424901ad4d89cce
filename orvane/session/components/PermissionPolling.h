#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Clocks.h"

#include <chrono>
#include <functional>
#include <optional>

namespace orvane {
namespace concurrency {
class Executor;
}

// The poll that follows a permission request: once a second until a deadline, so that a permission granted in the
// system settings takes effect (statuses re-read, the shortcut registered) without restarting the application. There
// is never more than one timer: a new start replaces the running one and restarts the window.
//
// Main-thread confined. The repeating timer runs on the main executor; the tick it is given decides what to do,
// usually asking `shouldStopAfterTick` and stopping. Destroying the poll stops it.
class PermissionPolling {
public:
    static constexpr concurrency::Duration kInterval = std::chrono::seconds(1);
    static constexpr double kRequestWindowSeconds = 30.0;
    static constexpr double kLongestWindowSeconds = 24.0 * 60 * 60;

    explicit PermissionPolling(concurrency::Executor& main);
    ~PermissionPolling();
    PermissionPolling(const PermissionPolling&) = delete;
    PermissionPolling& operator=(const PermissionPolling&) = delete;

    // Stops a running poll, sets the deadline `windowSeconds` from now (a window that is not a positive number ends
    // now; one longer than a day is a day) and calls `tick` every second from one second on, until stopped.
    void start(double windowSeconds, std::function<void()> tick);
    // Cancels the timer and forgets the deadline; nothing when no poll runs.
    void stop();

    bool isRunning() const { return timer_.has_value(); }
    const std::optional<concurrency::WallInstant>& deadline() const { return deadline_; }
    // Now is at or after the deadline; with no deadline the poll counts as over.
    bool isExpired() const;

    // After a tick: with both permissions present the poll ends once the shortcut is registered without failure;
    // otherwise (or while registration keeps failing) it runs until the deadline.
    static bool shouldStopAfterTick(bool expired, bool permissionsPresent, bool hotkeyRegistrationFailed);

private:
    concurrency::Executor& main_;
    std::optional<concurrency::Cancellable> timer_;
    std::optional<concurrency::WallInstant> deadline_;
};

} // namespace orvane
