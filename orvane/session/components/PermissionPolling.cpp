/*
 * Runs the permission poll on the main executor. start cancels any running timer, stores a
 * wall-clock deadline and schedules the caller's tick every kInterval; stop clears both. isExpired
 * compares the wall clock with that deadline, and shouldStopAfterTick is a pure decision the tick
 * can apply.
 */
#include "orvane/session/components/PermissionPolling.h"

#include "concurrency/Executor.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace orvane {

PermissionPolling::PermissionPolling(concurrency::Executor& main) : main_(main) {}

PermissionPolling::~PermissionPolling() {
    stop();
}

void PermissionPolling::start(double windowSeconds, std::function<void()> tick) {
    assert(main_.isCurrent() && "the permission poll belongs to the main thread");
    stop();
    // Bounded so the instant stays representable; every caller passes half a minute.
    const double window =
        std::isfinite(windowSeconds) && windowSeconds > 0 ? std::min(windowSeconds, kLongestWindowSeconds) : 0.0;
    deadline_ = main_.clocks().wallNow() +
                std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(window));
    timer_ = main_.scheduleRepeating(kInterval, std::move(tick));
}

void PermissionPolling::stop() {
    if (timer_) {
        timer_->cancel();
    }
    timer_.reset();
    deadline_.reset();
}

bool PermissionPolling::isExpired() const {
    return !deadline_ || main_.clocks().wallNow() >= *deadline_;
}

bool PermissionPolling::shouldStopAfterTick(bool expired, bool permissionsPresent, bool hotkeyRegistrationFailed) {
    if (permissionsPresent) {
        return expired || !hotkeyRegistrationFailed;
    }
    return expired;
}

} // namespace orvane
