/*
 * Maps X server timestamps, which are milliseconds that wrap at 32 bits, onto the local monotonic
 * clock in seconds. measure ties one server time to the midpoint of the local times read around
 * its query, and uptimeOf counts from that tie under a mutex, moving it forward as later times
 * arrive.
 */
#include "platform/linux/x11/X11ServerClock.h"

#include "platform/linux/x11/X11Connection.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace orvane::platform::linux_host {

namespace {

// The limit passed to serverTime while measuring.
constexpr std::chrono::milliseconds kTieLimit{2000};

} // namespace

double X11ServerClock::monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::shared_ptr<X11ServerClock> X11ServerClock::measure(X11Connection& connection) {
    const auto window = connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    const double asked = monotonicSeconds();
    const auto serverTime = connection.serverTime(window, kTieLimit);
    const double heard = monotonicSeconds();
    xcb_destroy_window(connection.xcb(), window);
    xcb_flush(connection.xcb());
    if (!serverTime)
        return std::make_shared<X11ServerClock>(std::nullopt);
    // The server stamped its time somewhere between asking and hearing, so the midpoint is taken.
    return std::make_shared<X11ServerClock>(std::pair{*serverTime, (asked + heard) / 2});
}

double X11ServerClock::uptimeOf(xcb_timestamp_t serverTime, double readAt) {
    std::lock_guard lock(mutex_);
    // Without a tie, the time the event was read is returned.
    if (!tie_)
        return readAt;
    const auto& [tiedTime, tiedUptime] = *tie_;
    // The distance as the server's count runs, across its wrap.
    const auto distance = static_cast<std::int32_t>(serverTime - tiedTime);
    // Example: tied at 5000 ms and 12.0 s, a server time of 7500 gives a distance of 2500 and an
    // uptime of 14.5 s.
    const double uptime = tiedUptime + distance / 1000.0;
    // The tie only moves forward, which keeps later times within the signed 32-bit distance, about
    // 24.8 days.
    if (distance > 0)
        tie_ = std::pair{serverTime, uptime};
    // An uptime later than the read time is capped at readAt.
    return std::min(uptime, readAt);
}

} // namespace orvane::platform::linux_host
