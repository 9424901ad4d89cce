#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;

// The X server's event times on the clock of input event timestamps (seconds since start-up, the monotonic clock).
// The server stamps each event in milliseconds since it started, wrapping at 2^32; one property change per connection
// ties that count to the monotonic clock (the server's time of the change against the moment midway between asking
// and hearing), and every event read after it is placed from its own stamp, however late a thread takes it. An event
// is never placed after the moment it is read. Without the tie (a server that never answered), events are placed at the
// moment they are read. Any thread.
class X11ServerClock {
public:
    // Ties the clock on `connection`, asking on a window of its own.
    [[nodiscard]] static std::shared_ptr<X11ServerClock> measure(X11Connection& connection);
    // Server time `serverTime` was monotonic `uptime`; none: never tied.
    explicit X11ServerClock(std::optional<std::pair<xcb_timestamp_t, double>> tie) : tie_(tie) {}

    // The moment of an event the server stamped `serverTime`, read at `readAt` (monotonic seconds).
    double uptimeOf(xcb_timestamp_t serverTime, double readAt);
    // The moment of an event read now.
    double uptimeOf(xcb_timestamp_t serverTime) { return uptimeOf(serverTime, monotonicSeconds()); }

    static double monotonicSeconds();

private:
    std::mutex mutex_;
    // The latest stamp placed and its moment: stamps are placed relative to it (a signed 32-bit distance), so the
    // count's wrap after 49.7 days is crossed as long as events come more often than every 24.8 days.
    std::optional<std::pair<xcb_timestamp_t, double>> tie_;
};

} // namespace orvane::platform::linux_host
