#pragma once

#include <chrono>
#include <cstdint>

namespace orvane::concurrency {

using Duration = std::chrono::nanoseconds;

// Runs on, including while the machine sleeps. Deadlines inside the process are instants of this clock.
struct ContinuousClock {
    using duration = Duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock, duration>;
    static constexpr bool is_steady = true;
};

// Stops while the machine sleeps (the platform's "uptime").
struct UptimeClock {
    using duration = Duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<UptimeClock, duration>;
    static constexpr bool is_steady = true;
};

using ContinuousInstant = ContinuousClock::time_point;
using UptimeInstant = UptimeClock::time_point;
using WallInstant = std::chrono::system_clock::time_point;

// The one source of truth for time in a process: real clocks in the application, virtual ones in tests.
class Clocks {
public:
    virtual ~Clocks() = default;
    virtual ContinuousInstant continuousNow() const = 0;
    virtual UptimeInstant uptime() const = 0;
    virtual WallInstant wallNow() const = 0;
    // Blocks the calling thread. Under virtual time it advances the clocks instead and returns at once.
    virtual void blockingSleep(Duration duration) = 0;
};

// Milliseconds as a double, the unit most diagnostics report.
inline double toMilliseconds(Duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace orvane::concurrency
