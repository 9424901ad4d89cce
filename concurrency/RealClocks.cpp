/*
 * Reads the machine's clocks: boot time and monotonic time through `clock_gettime`, wall time
 * through `system_clock`, and sleeps by blocking the calling thread.
 */
#include "concurrency/RealClocks.h"

#include <thread>
#include <time.h>

namespace orvane::concurrency {

namespace {

Duration readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // For example, tv_sec 5 and tv_nsec 250000000 give 5.25 s.
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

ContinuousInstant RealClocks::continuousNow() const {
    return ContinuousInstant(readClock(CLOCK_BOOTTIME));
}
UptimeInstant RealClocks::uptime() const {
    return UptimeInstant(readClock(CLOCK_MONOTONIC));
}
WallInstant RealClocks::wallNow() const {
    return std::chrono::system_clock::now();
}
void RealClocks::blockingSleep(Duration duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace orvane::concurrency
